# what-if: standard output is not checked at the end of the run
# program: proftable
# reason: standard output is buffered, so a report that cannot be written shows only at the last flush.
# guarded:
#   status 4
#   message: stdout: No space left on device
# variant:
#   status 0
#   message: none

set_up "standard output on /dev/full"
message=$(proftable 2>&1 >/dev/full)
echo "status $?"
echo "message: ${message:-none}"
