# what-if: the parent keeps its copies of the pipes' write ends
# program: recordwatch
# reason: a pipe ends only when every copy of its write end is closed, so the parent closes its own before it waits.
# guarded:
#   Closing lines: 4
#   status 0
# variant:
#   Closing lines: 0
#   status 124

# Every child ends at once under this clock; timeout stops a parent that waits for ever.
timeout 5 fixed-clock 3163 recordwatch hi >out.txt 2>&1
status=$?
echo "Closing lines: $(grep -c Closing out.txt)"
echo "status $status"
