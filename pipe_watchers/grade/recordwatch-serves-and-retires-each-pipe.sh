# case: recordwatch reads each pipe to its end or an interruption, and retires it on a lone hang-up
# program: recordwatch
# needs: strace
# takes: 5 s
# expected:
#   child 0 life time is 0
#   child 1 life time is 2
#   child 2 life time is 3
#   child 3 life time is 4
#   Opened 4 pipes, waiting...
#
#   try poll:
#    fd=3; events: POLLIN POLLHUP                           [ 0]<padding><address>[ 0][ 0]
#    fd=5; events: POLLIN                                   [ 2]<padding><address>[ 0][ 0]
#    fd=7; events: POLLIN                                   [ 3]<padding><address>[ 0][ 0]
#   Read interrupted, repeat.
#    fd=9; events: POLLIN                                   [ 4]<padding><address>[ 0][ 0]
#   Read interrupted, repeat.
#
#   try poll:
#    fd=3; events:        POLLHUP                           Closing [0], pipefd 3, pfds.fd 3
#   Still opened fds 3
#    fd=5; events:        POLLHUP                           Closing [1], pipefd 5, pfds.fd 5
#   Still opened fds 2
#    fd=7; events:        POLLHUP                           Closing [2], pipefd 7, pfds.fd 7
#   Still opened fds 1
#
#   try poll:
#    fd=9; events:        POLLHUP                           Closing [3], pipefd 9, pfds.fd 9
#   Still opened fds 0
#   status 0
# The run of poll's case under the same clock and delays; the seven bytes that the sender never sets
# and the address, which changes from run to run, are shown as placeholders.

# shellcheck source=/dev/null # watch.bash is checked on its own
source "$WHAT_IF_SOURCE/pipe_watchers/grade/watch.bash"
set_up "a run under the clock 7950, its first poll held back 1 s, each child's end 0.5 s"
watch_paced 7950 recordwatch hi | record_placeholders
