# what-if: the folder is closed without a look at closedir's result
# program: dirdump
# needs: strace
# reason: a close can fail too, and a failure left unchecked ends the run as a success.
# guarded:
#   status 1
#   lines: 2
#   closedir: Input/output error
# variant:
#   status 0
#   lines: 2

# strace fails the close of the folder's descriptor (-P picks the calls on it).
set_up "an empty folder, whose close strace fails with EIO"
mkdir bare
strace -f -o /dev/null --quiet=path-resolution -e trace=close -e inject=close:error=EIO -P bare \
  dirdump bare >out 2>&1
echo "status $?"
echo "lines: $(grep -c ' - ' out)"
grep -v ' - ' out
