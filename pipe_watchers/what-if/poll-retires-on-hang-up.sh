# what-if: a pipe that reports data with its hang-up is retired unread
# program: poll
# needs: strace
# reason: the hang-up can come with the message still in the pipe, so the parent reads first and retires the pipe when the hang-up comes alone.
# guarded:
#   messages: 4
#   Closing lines: 4
#   status 0
# variant:
#   messages: 0
#   Closing lines: 4
#   status 0

source "$WHAT_IF_SOURCE/pipe_watchers/what-if/held.bash"
# The first poll finds each pipe with its message and its hang-up.
set_up "the clock at 3163: every child ends at once; the first poll held back 1 s"
watch_held 3163 poll out.txt
status=$?
echo "messages: $(grep -c '\[68\]\[69\]' out.txt)"
echo "Closing lines: $(grep -c Closing out.txt)"
echo "status $status"
