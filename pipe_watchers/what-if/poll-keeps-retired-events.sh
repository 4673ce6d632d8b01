# what-if: a retired entry keeps asking for POLLIN
# program: poll
# takes: 8 s
# reason: poll skips a negative descriptor whatever events it asks for, so the -1 alone keeps a retired entry silent.
# guarded:
#   Closing lines: 4
#   POLLNVAL lines: 0
#   status 0
# variant: no difference

# Pipes 1 to 3 are retired while pipe 0 is still watched, and poll is asked of them again.
set_up "the clock at 549: lifetimes 4, 1, 1 and 1 s"
fixed-clock 549 poll hi >out.txt 2>&1
status=$?
echo "Closing lines: $(grep -c Closing out.txt)"
echo "POLLNVAL lines: $(grep -c POLLNVAL out.txt)"
echo "status $status"
