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

# Every child ends at once under this clock, and the first poll is held back 1 s: it finds each
# pipe with its message and its hang-up.
fixed-clock 3163 strace -f -o /dev/null -e trace=poll -e inject=poll:delay_enter=1000000:when=1 \
  poll hi >out.txt 2>&1
status=$?
echo "messages: $(grep -c '\[68\]\[69\]' out.txt)"
echo "Closing lines: $(grep -c Closing out.txt)"
echo "status $status"
