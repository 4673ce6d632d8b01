# what-if: the SIGCHLD handler reaps one child per call
# program: poll
# takes: 16 s
# reason: signals of one kind do not queue, so one call of the handler may stand for several ended children, and it reaps until none is left.
# guarded:
#   zombies: 0
#   status 0
# variant:
#   zombies: 2
#   status 0

set_up "the clock at 9390: lifetimes 8, 2, 2 and 2 s; the parent stopped while children 1 to 3 end"
fixed-clock 9390 poll hi >out.txt 2>&1 &
parent=$!
# The children of the parent that are zombies.
zombies() {
  local child count=0
  local -a children
  read -r -a children <"/proc/$parent/task/$parent/children"
  for child in "${children[@]}"; do
    grep -q '^State:.*zombie' "/proc/$child/status" && count=$((count + 1))
  done
  echo "$count"
}
# Stopped once its children run, the parent takes the three SIGCHLDs of children 1 to 3 as one
# when it goes on; it has handled that one well before child 0 ends.
until grep -q '^Opened' out.txt; do sleep 0.1; done
kill -STOP "$parent"
for _ in {1..50}; do
  [ "$(zombies)" = 3 ] && break
  sleep 0.1
done
kill -CONT "$parent"
sleep 1
echo "zombies: $(zombies)"
wait "$parent"
echo "status $?"
