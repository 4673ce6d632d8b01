# what-if: the SIGCHLD handler reaps one child per call
# program: poll
# reason: signals of one kind do not queue, so one call of the handler may stand for several ended children, and it reaps until none is left.
# guarded:
#   zombies: 0
#   status 0
# variant:
#   zombies: 2
#   status 0

# The lifetimes are 8, 2, 2 and 2 s: the parent is stopped while children 1 to 3 end, so that
# their three SIGCHLDs wait as one, and counted while child 0 still runs.
fixed-clock 9390 poll hi >out.txt 2>&1 &
parent=$!
sleep 1
kill -STOP "$parent"
sleep 4
kill -CONT "$parent"
sleep 1
zombies=0
read -r -a children <"/proc/$parent/task/$parent/children"
for child in "${children[@]}"; do
  grep -q '^State:.*zombie' "/proc/$child/status" && zombies=$((zombies + 1))
done
echo "zombies: $zombies"
wait "$parent"
echo "status $?"
