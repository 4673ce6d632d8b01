# case: nodestack prints the six lines of its demonstration and ends with status 0
# program: nodestack
# expected:
#   Stack is Empty!-1
#   1
#   2
#   3
#   2
#   2
#   status 0
nodestack
echo "status $?"
