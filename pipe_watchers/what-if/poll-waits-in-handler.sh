# what-if: the SIGCHLD handler waits for the children that still run
# program: poll
# needs: strace
# reason: WNOHANG lets the handler reap the children that have ended and return at once, while the others still run.
# guarded:
#   messages within 5 s: 4
#   messages in all: 4
#   status 0
# variant:
#   messages within 5 s: 1
#   messages in all: 4
#   status 0

source "$WHAT_IF_SOURCE/pipe_watchers/what-if/held.bash"
# The lifetimes are 8, 2, 2 and 2 s, and the first poll is held back 1 s so that it finds every
# message: the parent waits in the read of pipe 0 when the first SIGCHLD comes.
watch_held 9390 poll &
parent=$!
sleep 5
echo "messages within 5 s: $(grep -c '\[68\]\[69\]' out.txt)"
wait "$parent"
status=$?
echo "messages in all: $(grep -c '\[68\]\[69\]' out.txt)"
echo "status $status"
