# what-if: a retired entry keeps its closed descriptor
# program: poll
# takes: 6 s
# reason: poll skips a negative descriptor, so a retired entry never reports again.
# guarded:
#   POLLNVAL lines: 0
#   message: none
#   status 0
# variant:
#   POLLNVAL lines: 1
#   message: close pfds: Bad file descriptor
#   status 1

# Pipes 1 to 3 are retired while pipe 0 is still watched.
set_up "the clock at 549: lifetimes 4, 1, 1 and 1 s"
fixed-clock 549 poll hi >out.txt 2>&1
status=$?
echo "POLLNVAL lines: $(grep -c POLLNVAL out.txt)"
echo "message: $(grep -m 1 'close pfds' out.txt || echo none)"
echo "status $status"
