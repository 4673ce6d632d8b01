# what-if: the exchange copies into malloc's result without checking it
# program: proftable
# reason: a malloc that finds no memory returns a null pointer, which the exchange must not copy into.
# guarded:
#   status 1
#   lines of output: 12
#   could not malloc
# variant:
#   status 139
#   lines of output: 0

# The third malloc is the first exchange's temporary record, and the crash takes the buffered lines
# with it; the braces keep the shell's own crash report out of the count.
set_up "the clock at 1700000000, and the third malloc failed by fail-call"
{ fixed-clock 1700000000 fail-call malloc 3 proftable >out.txt 2>&1; } 2>/dev/null
echo "status $?"
echo "lines of output: $(wc -l <out.txt)"
tail -n 1 out.txt
