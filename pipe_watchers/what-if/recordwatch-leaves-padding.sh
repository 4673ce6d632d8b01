# what-if: the records are not cleared before use
# program: recordwatch
# needs: valgrind
# reason: the records are cleared, padding and all, so that bytes 1 to 7 of each message carry no stray memory out.
# guarded:
#   uninitialised bytes written: 0
#   status 0
# variant:
#   uninitialised bytes written: 4
#   status 0

# Every child ends at once under this clock; valgrind follows each one and reports its write.
fixed-clock 3163 valgrind -q recordwatch hi >out.txt 2>&1
status=$?
echo "uninitialised bytes written: $(grep -c 'points to uninitialised byte' out.txt)"
echo "status $status"
