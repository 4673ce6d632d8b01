# what-if: each child keeps the ends of the earlier pipes that it inherits
# program: poll
# reason: each child closes the ends of the earlier pipes that came along from the parent, so that each pipe's write end stays open in its own child alone.
# guarded:
#   pipe ends of child 3: 1
#   status 0
# variant:
#   pipe ends of child 3: 7
#   status 0

# The lifetimes are 0, 0, 0 and 4 s: after 1 s, child 3 is the parent's only child.
fixed-clock 2931 poll hi >out.txt 2>&1 &
parent=$!
sleep 1
read -r child <"/proc/$parent/task/$parent/children"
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
