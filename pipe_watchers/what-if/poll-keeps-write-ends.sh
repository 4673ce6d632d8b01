# what-if: the parent keeps its copies of the pipes' write ends
# program: poll recordwatch
# takes: 5 s
# reason: a pipe ends only when every copy of its write end is closed, so the parent closes its own before it waits.
# guarded:
#   poll: Closing lines: 4, status 0
#   recordwatch: Closing lines: 4, status 0
# variant:
#   poll: Closing lines: 0, status 124
#   recordwatch: Closing lines: 0, status 124

# Both programs run the same watcher, side by side.
set_up "the clock at 3163: every child ends at once; timeout stops a parent after 5 s"
timeout 5 fixed-clock 3163 poll hi >poll.txt 2>&1 &
poll_run=$!
timeout 5 fixed-clock 3163 recordwatch hi >recordwatch.txt 2>&1
recordwatch_status=$?
wait "$poll_run"
poll_status=$?
echo "poll: Closing lines: $(grep -c Closing poll.txt), status $poll_status"
echo "recordwatch: Closing lines: $(grep -c Closing recordwatch.txt), status $recordwatch_status"
