# what-if: peek reads the top node without checking that there is one
# program: nodestack
# reason: an empty stack's top is a null pointer, so peek must report it instead of following it.
# guarded:
#   status 0
#   lines of output: 6
#   Stack is Empty!-1
# variant:
#   status 139
#   lines of output: 0

# The run's first peek finds the stack empty, and the crash takes the buffered lines with it; the
# braces keep the shell's own crash report out of the count.
set_up "standard output into a file, where the lines wait in the buffer"
{ nodestack >out.txt 2>&1; } 2>/dev/null
echo "status $?"
echo "lines of output: $(wc -l <out.txt)"
grep 'Empty' out.txt
