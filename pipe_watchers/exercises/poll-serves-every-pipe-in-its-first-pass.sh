# case: poll prints every child's message in its first pass while the children hold their pipes open
# program: poll
# exercise: poll-reads-without-blocking
# needs: strace
# takes: 10 s
# hint: a read of an empty pipe waits until its child writes or closes it, unless the read end is nonblocking (man 2 fcntl, man 7 pipe)
# expected:
#   messages printed within 3 s: 4
#   child 0 life time is 8
#   child 1 life time is 5
#   child 2 life time is 7
#   child 3 life time is 6
#   Opened 4 pipes, waiting...
#
#   try poll:
#     fd=3; events: POLLIN                                    [68][69][ 0][ 8]
#     fd=5; events: POLLIN                                    [68][69][ 1][ 5]
#     fd=7; events: POLLIN                                    [68][69][ 2][ 7]
#     fd=9; events: POLLIN                                    [68][69][ 3][ 6]
#
#   try poll:
#     fd=5; events:        POLLHUP                            Closing [1], pipefd 5, pfds.fd 5
#   Still opened fds 3
#
#   try poll:
#
#   Poll interrupted, repeat.
#
#   try poll:
#     fd=9; events:        POLLHUP                            Closing [3], pipefd 9, pfds.fd 9
#   Still opened fds 2
#
#   try poll:
#
#   Poll interrupted, repeat.
#
#   try poll:
#     fd=7; events:        POLLHUP                            Closing [2], pipefd 7, pfds.fd 7
#   Still opened fds 1
#
#   try poll:
#
#   Poll interrupted, repeat.
#
#   try poll:
#     fd=3; events:        POLLHUP                            Closing [0], pipefd 3, pfds.fd 3
#   Still opened fds 0
#   status 0
# The lifetimes are 8, 5, 7 and 6 s, the first poll is held back 1 s so that it finds every message,
# and each child's end 0.5 s behind its close, so that its SIGCHLD finds the parent back in poll. A
# parent whose read waits in the first pipe that it serves prints only that message before 5 s.

set_up "a run under the clock 1463, its first poll held back 1 s, each child's end 0.5 s"
fixed-clock 1463 strace -f -o /dev/null -e trace=poll,exit_group \
  -e inject=poll:delay_enter=1000000:when=1 -e inject=exit_group:delay_enter=500000 \
  poll hi >out.txt 2>&1 &
parent=$!
sleep 3
echo "messages printed within 3 s: $(grep -o '\[68\]\[69\]' out.txt | grep -c .)"
wait "$parent"
status=$?
cat out.txt
echo "status $status"
