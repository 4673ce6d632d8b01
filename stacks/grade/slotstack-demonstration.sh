# case: slotstack prints its three lines, popped and peeked from the top down, and ends with 0
# program: slotstack
# expected:
#   3
#   2
#   2
#   status 0
#   standard error: none
#   with arguments: the same lines
source "$WHAT_IF_SOURCE/common/grade/demonstration.bash"
set_up "a run with and a run without arguments"
demonstrated - slotstack
