# what-if: readdir is called without errno cleared first
# program: dirdump
# reason: readdir returns null both at the end and on a failure, and sets errno only on a failure, so errno is cleared before each call: an error left by an earlier call would pass for one.
# guarded:
#   status 0
#   lines: 2
# variant:
#   status 1
#   lines: 2
#   readdir: Bad file descriptor

# Started with standard input closed, the program's first check of descriptor 0 fails with EBADF
# (and /dev/null takes its place), which the variant then takes for readdir's.
set_up "an empty folder, and standard input closed"
mkdir empty
dirdump empty <&- >out 2>&1
echo "status $?"
echo "lines: $(grep -c ' - ' out)"
grep -v ' - ' out
