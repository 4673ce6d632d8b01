# what-if: the end-of-run check looks at the last flush only, not at the error flag
# program: slotstack
# reason: a line-buffered stream writes each line at once, so by the last flush only the stream's error flag tells of a lost line.
# guarded:
#   status 1
#   message: stdout: No space left on device
# variant:
#   status 0
#   message: none

# stdbuf -oL makes standard output line-buffered, as on a terminal.
set_up "standard output on /dev/full, line-buffered by stdbuf as on a terminal"
message=$(stdbuf -oL slotstack 2>&1 >/dev/full)
echo "status $?"
echo "message: ${message:-none}"
