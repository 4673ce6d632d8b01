# case: poll prints every byte once of a message that comes in two writes or fills its pipe
# program: poll
# exercise: poll-reads-without-blocking
# needs: strace
# takes: 3 s
# hint: an empty pipe whose child still holds it open is no end of stream, and only the read end may be nonblocking (man 2 read, man 7 pipe)
# expected:
#   message in two writes 2 s apart: status 0
#   child 0: [68][69][ 0][ 0]
#   child 1: [68][69][ 1][ 0]
#   child 2: [68][69][ 2][ 0]
#   child 3: [68][69][ 3][ 0]
#   message of 70000 letters a, more than a pipe holds: status 0
#   child 0: 70000 x [61] [ 0][ 0]
#   child 1: 70000 x [61] [ 1][ 0]
#   child 2: 70000 x [61] [ 2][ 0]
#   child 3: 70000 x [61] [ 3][ 0]
# Every child has the lifetime 0 under this clock. strace holds each process's first write back
# 2 s after it is made: a child's text, then its index and lifetime, and the parent's first line,
# which starts it 2 s late. A message longer than its pipe keeps its child in its write until the
# parent has read a part of it.

# shellcheck source=/dev/null # watch.bash is checked on its own
source "$WHAT_IF_SOURCE/pipe_watchers/grade/watch.bash"
set_up "runs under the clock 3163, each child's first write held back 2 s; a long message"
fixed-clock 3163 strace -f -o /dev/null -e trace=write -e inject=write:delay_exit=2000000:when=1 \
  poll hi >out.txt 2>&1
echo "message in two writes 2 s apart: status $?"
items_by_child out.txt
fixed-clock 3163 poll "$(printf '%070000d' 0 | tr 0 a)" >out.txt 2>&1
echo "message of 70000 letters a, more than a pipe holds: status $?"
items_by_child out.txt
