# case: nodestack prints its six lines, the empty stack's message ahead of its -1, and ends with 0
# program: nodestack
# expected:
#   Stack is Empty!-1
#   1
#   2
#   3
#   2
#   2
#   status 0
#   standard error: none
#   with arguments: the same lines
source "$WHAT_IF_SOURCE/common/grade/demonstration.bash"
set_up "a run with and a run without arguments"
demonstrated - nodestack
