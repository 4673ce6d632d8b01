# what-if: SIGBUS keeps its default action during the copy
# program: mapcopy
# needs: strace
# takes: 6 s
# reason: a page that the copy cannot reach raises SIGBUS, whose default action would end the process silently.
# guarded:
#   status 1
#   copy: bus error (the source shrank or a disk failed); the destination is incomplete
#   copy.txt is the source as it was: no
# variant:
#   status 135
#   Bus error
#   copy.txt is the source as it was: no

# strace holds mapcopy 3 s in its populate advice, when both files are mapped and the destination
# has its length; the source is cut to 0 bytes meanwhile, so the copy's first read of it raises
# SIGBUS. Without the handler the process dies of it unseen, and only the shell that waits for it
# says "Bus error" (128 + 7, the signal's number, is the status).
set_up "a source of 1 MiB, cut to 0 bytes while strace holds mapcopy before its copy"
yes abcdefg | head -c 1M >source
cp source original
ulimit -c 0
{
  for _ in {1..100}; do
    [ "$(stat -c %s copy.txt 2>/dev/null)" = 1048576 ] && break
    sleep 0.05
  done
  truncate -s 0 source
} &
{ strace -o /dev/null -e trace=madvise -e inject=madvise:delay_exit=3000000 \
  mapcopy source copy.txt; } >said 2>&1
echo "status $?"
grep -o -e '^copy: .*' -e 'Bus error' said
if cmp -s original copy.txt; then
  echo "copy.txt is the source as it was: yes"
else
  echo "copy.txt is the source as it was: no"
fi
