# what-if: the SIGCHLD handler waits for the children that still run
# program: poll
# needs: strace
# takes: 16 s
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
# The parent waits in the read of pipe 0 when the first SIGCHLD comes, at 2 s; the guarded one has
# every message out at once, the variant none more until child 0 ends at 8 s.
set_up "the clock at 9390: lifetimes 8, 2, 2 and 2 s; the first poll held back 1 s"
watch_held 9390 poll out.txt &
parent=$!
sleep 5
echo "messages within 5 s: $(grep -c '\[68\]\[69\]' out.txt)"
wait "$parent"
status=$?
echo "messages in all: $(grep -c '\[68\]\[69\]' out.txt)"
echo "status $status"
