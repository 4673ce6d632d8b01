# case: poll draws the four lifetimes from the clock, the low 8 bits of a draw modulo 9, in order
# program: poll
# expected:
#   clock 379:
#   child 0 life time is 8
#   child 1 life time is 7
#   child 2 life time is 6
#   child 3 life time is 5
#   Opened 4 pipes, waiting...
#   clock 26220:
#   child 0 life time is 1
#   child 1 life time is 3
#   child 2 life time is 5
#   child 3 life time is 7
#   Opened 4 pipes, waiting...
#   clock 7950:
#   child 0 life time is 0
#   child 1 life time is 2
#   child 2 life time is 3
#   child 3 life time is 4
#   Opened 4 pipes, waiting...
# Under each clock the whole draw modulo 9 would give another lifetime to every child, and so would
# a draw more or less before them; together the clocks give every lifetime from 0 to 8.

# shellcheck source=/dev/null # watch.bash is checked on its own
source "$WHAT_IF_SOURCE/pipe_watchers/grade/watch.bash"
set_up "runs under the clocks 379, 26220 and 7950, each ended after its first five lines"
for seed in 379 26220 7950; do
  echo "clock $seed:"
  first_lines "$seed" poll
done
