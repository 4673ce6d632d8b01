# what-if: each child keeps the ends of the earlier pipes that it inherits
# program: poll
# takes: 8 s
# reason: each child closes the ends of the earlier pipes that came along from the parent, so that each pipe's write end stays open in its own child alone.
# guarded:
#   pipe ends of child 3: 1
#   status 0
# variant:
#   pipe ends of child 3: 7
#   status 0

set_up "the clock at 2931: lifetimes 0, 0, 0 and 4 s"
fixed-clock 2931 poll hi >out.txt 2>&1 &
parent=$!
# Children 0 to 2 never sleep: the one child found asleep is child 3, in its sleep, which comes
# after the closes.
child=
for _ in {1..40}; do
  read -r -a children <"/proc/$parent/task/$parent/children"
  for candidate in "${children[@]}"; do
    { read -r stat <"/proc/$candidate/stat"; } 2>/dev/null || continue
    stat=${stat##*) }
    if [ "${stat%% *}" = S ]; then child=$candidate; fi
  done
  [ -n "$child" ] && break
  sleep 0.1
done
# Pipes that this shell passed down to poll are left out.
passed_down=$(readlink /proc/$$/fd/* | grep pipe:)
ends=0
for fd in "/proc/$child/fd/"*; do
  end=$(readlink "$fd")
  if [[ $end == pipe:* ]] && ! grep -qxF "$end" <<<"$passed_down"; then
    ends=$((ends + 1))
  fi
done
echo "pipe ends of child 3: $ends"
wait "$parent"
echo "status $?"
