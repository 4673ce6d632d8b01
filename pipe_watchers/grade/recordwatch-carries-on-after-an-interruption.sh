# case: recordwatch reports an interrupted poll or read and carries on, printing every byte once
# program: recordwatch
# expected:
#   first poll interrupted: status 0
#   try poll:
#
#   Poll interrupted, repeat.
#
#   try poll:
#   child 0: [ 0]<padding><address>[ 0][ 0]
#   child 1: [ 0]<padding><address>[ 0][ 0]
#   child 2: [ 0]<padding><address>[ 0][ 0]
#   child 3: [ 0]<padding><address>[ 0][ 0]
#   second read interrupted: status 0
#   items of the first read: [ 0], then: Read interrupted, repeat.
#   child 0: [ 0]<padding><address>[ 0][ 0]
#   child 1: [ 0]<padding><address>[ 0][ 0]
#   child 2: [ 0]<padding><address>[ 0][ 0]
#   child 3: [ 0]<padding><address>[ 0][ 0]
# fail-call makes the interruptions certain: a child's SIGCHLD may interrupt other calls too, and
# every child has the lifetime 0 under this clock. The interrupted read leaves the rest of its
# message in the pipe, to be read after the next poll.

# shellcheck source=/dev/null # watch.bash is checked on its own
source "$WHAT_IF_SOURCE/pipe_watchers/grade/watch.bash"
set_up "runs under the clock 3163, the first poll and the second read failing with EINTR"
show_interruptions recordwatch | record_placeholders
