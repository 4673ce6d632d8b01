# what-if: SIGBUS keeps its default action during the copy
# program: mapcopy
# needs: strace
# reason: a page that the copy cannot reach raises SIGBUS, whose default action would end the process silently.
# guarded:
#   status 1
#   copy: bus error (the source shrank or a disk failed); the destination is incomplete
# variant:
#   status 135
#   Bus error
# strace sends the SIGBUS at the sync; without the handler the process dies of it unseen, and only
# the shell that waits for it says "Bus error" (128 + 7, the signal's number, is the status).
echo hello >original.txt
ulimit -c 0
bash -c 'strace -o /dev/null -e trace=msync -e inject=msync:signal=SIGBUS mapcopy original.txt copy.txt
    echo "status $?" >&3' 3>status >said 2>&1
cat status
grep -o -e '^copy: .*' -e 'Bus error' said
