# what-if: /dev/null is opened the usual way round: read-only on 0, write-only on 1 and 2
# program: nodestack
# reason: opened read-only on 1, /dev/null refuses every write with EBADF, so a lost output is still reported.
# guarded:
#   status 1
#   message: stdout: Bad file descriptor
# variant:
#   status 0
#   message: none

set_up "standard output closed"
message=$(nodestack 2>&1 >&-)
echo "status $?"
echo "message: ${message:-none}"
