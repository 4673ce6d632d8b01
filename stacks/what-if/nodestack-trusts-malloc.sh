# what-if: push links a node without checking malloc's result
# program: nodestack
# reason: a malloc that finds no memory returns a null pointer, the chain's only way to be full.
# guarded:
#   status 0
#   lines of output: 6
#   Stack Overflow!1
# variant:
#   status 139
#   lines of output: 0

# The second malloc is the node of 2, and the crash takes the buffered lines with it; the braces
# keep the shell's own crash report out of the count.
set_up "the second malloc failed by fail-call"
{ fail-call malloc 2 nodestack >out.txt 2>&1; } 2>/dev/null
echo "status $?"
echo "lines of output: $(wc -l <out.txt)"
grep 'Overflow' out.txt
