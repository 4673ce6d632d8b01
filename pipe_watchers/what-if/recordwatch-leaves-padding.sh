# what-if: the records are not cleared before use
# program: recordwatch
# needs: valgrind
# reason: the records are cleared, padding and all, so that bytes 1 to 7 of each message carry no stray memory out.
# guarded:
#   child writes with uninitialised bytes: 0
#   status 0
# variant:
#   child writes with uninitialised bytes: 4
#   first uninitialised byte of each record: byte 1
#   status 0

# valgrind follows each child and reports its write, naming where the first byte that the program
# never set lies.
set_up "the clock at 3163: every child ends at once; valgrind checks every byte that goes out"
fixed-clock 3163 valgrind -q --read-var-info=yes recordwatch hi >out.txt 2>&1
status=$?
echo "child writes with uninitialised bytes: $(grep -c 'points to uninitialised byte' out.txt)"
grep -o 'is [0-9]* bytes\? inside records' out.txt | sort -u |
  sed 's/^is \([0-9]*\) .*/first uninitialised byte of each record: byte \1/'
echo "status $status"
