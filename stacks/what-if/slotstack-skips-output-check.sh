# what-if: standard output is not checked at the end of the run
# program: slotstack
# reason: standard output is buffered, so lines that cannot be written show only at the last flush.
# guarded:
#   status 1
#   message: stdout: No space left on device
# variant:
#   status 0
#   message: none

set_up "standard output on /dev/full"
message=$(slotstack 2>&1 >/dev/full)
echo "status $?"
echo "message: ${message:-none}"
