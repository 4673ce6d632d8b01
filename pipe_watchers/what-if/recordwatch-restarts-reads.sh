# what-if: the SIGCHLD handler is installed with SA_RESTART
# program: recordwatch
# needs: strace
# reason: without SA_RESTART a child's end interrupts the parent's poll or read, so the parent does not stay in the read of a pipe whose child lives on.
# guarded:
#   Read interrupted lines: 2
#   status 0
# variant:
#   Read interrupted lines: 0
#   status 0

source "$WHAT_IF_SOURCE/pipe_watchers/what-if/held.bash"
# The lifetimes are 4, 4, 3 and 2 s, and the first poll is held back 1 s so that it finds every
# message: children 3 and 2 then end while the parent waits in the reads of pipes 0 and 1.
watch_held 12592 recordwatch
status=$?
echo "Read interrupted lines: $(grep -c 'Read interrupted' out.txt)"
echo "status $status"
