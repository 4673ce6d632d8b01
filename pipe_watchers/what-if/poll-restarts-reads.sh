# what-if: the SIGCHLD handler is installed with SA_RESTART
# program: poll recordwatch
# needs: strace
# takes: 9 s
# reason: without SA_RESTART a child's end interrupts the parent's poll or read, so the parent does not stay in the read of a pipe whose child lives on.
# guarded:
#   poll: Read interrupted lines: 2
#   poll: first hang-ups served: pipes 2 and 3
#   recordwatch: Read interrupted lines: 2
#   recordwatch: first hang-ups served: pipes 2 and 3
# variant:
#   poll: Read interrupted lines: 0
#   poll: first hang-ups served: pipes 0 and 1
#   recordwatch: Read interrupted lines: 0
#   recordwatch: first hang-ups served: pipes 0 and 1

source "$WHAT_IF_SOURCE/pipe_watchers/what-if/held.bash"
# Children 3 and 2 end while the parent reads pipes 0 and 1, whose children end last: interrupted,
# the parent retires pipes 2 and 3 at 3 s; restarted, it stays in the read of pipe 0 until 4 s.
set_up "the clock at 12592: lifetimes 4, 4, 3 and 2 s; the first poll held back 1 s"
watch_held 12592 poll poll.txt &
poll_run=$!
watch_held 12592 recordwatch recordwatch.txt
wait "$poll_run"
for program in poll recordwatch; do
  echo "$program: Read interrupted lines: $(grep -c 'Read interrupted' "$program.txt")"
  first=$(grep -o 'Closing \[[0-9]\]' "$program.txt" | head -n 2 | tr -dc '0-9\n' | paste -s -d ' ')
  echo "$program: first hang-ups served: pipes ${first/ / and }"
done
