# what-if: the removal at the tail frees the last node but leaves the link to it
# program: chainlist
# reason: the node before is the last one now, so its link is cleared: it must not lead to the released node.
# guarded:
#   status 0
#   lines of output: 49
# variant:
#   status 139
#   lines of output: 0

# The next walk of the list follows the link into the released node, whose first bytes the
# allocator has taken for its own bookkeeping, and the crash takes the buffered lines with it; the
# braces keep the shell's own crash report out of the count.
set_up "standard output into a file, where the listing waits in the buffer"
{ chainlist >out.txt 2>&1; } 2>/dev/null
echo "status $?"
echo "lines of output: $(wc -l <out.txt)"
