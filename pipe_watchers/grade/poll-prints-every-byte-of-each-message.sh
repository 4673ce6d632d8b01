# case: poll prints the bytes of each message once each, as [%2X] of their signed values
# program: poll
# expected:
#   empty argument: status 0
#   child 0: [ 0][ 0]
#   child 1: [ 1][ 0]
#   child 2: [ 2][ 0]
#   child 3: [ 3][ 0]
#   argument of a tab, DEL, A and a UTF-8 e with acute: status 0
#   child 0: [ 9][7F][41][FFFFFFC3][FFFFFFA9][ 0][ 0]
#   child 1: [ 9][7F][41][FFFFFFC3][FFFFFFA9][ 1][ 0]
#   child 2: [ 9][7F][41][FFFFFFC3][FFFFFFA9][ 2][ 0]
#   child 3: [ 9][7F][41][FFFFFFC3][FFFFFFA9][ 3][ 0]
#   argument of 70000 letters a, more than a pipe holds: status 0
#   child 0: 70000 x [61] [ 0][ 0]
#   child 1: 70000 x [61] [ 1][ 0]
#   child 2: 70000 x [61] [ 2][ 0]
#   child 3: 70000 x [61] [ 3][ 0]
# Every child has the lifetime 0 under this clock. Each child's items are gathered over all passes,
# since a SIGCHLD may cut a read short, and a child is known by the pipe that its retirement names.
# A longer message than the pipe holds keeps its child in its write until the parent reads.

# shellcheck source=/dev/null # watch.bash is checked on its own
source "$WHAT_IF_SOURCE/pipe_watchers/grade/watch.bash"
set_up "runs under the clock 3163 with an empty, a mixed and a long argument"
long=$(printf '%070000d' 0 | tr 0 a)
for label in 'empty argument' 'argument of a tab, DEL, A and a UTF-8 e with acute' \
  'argument of 70000 letters a, more than a pipe holds'; do
  case $label in
    empty*) argument= ;;
    *tab*) argument=$'\t\x7fA\xc3\xa9' ;;
    *) argument=$long ;;
  esac
  fixed-clock 3163 poll "$argument" >out.txt 2>&1
  echo "$label: status $?"
  items_by_child out.txt
done
