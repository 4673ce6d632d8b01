# case: nodestack prints a line that no nodestack prints
# program: nodestack
# expected:
#   Stack is Full!
# The project's own nodestack fails it, so it is skipped.
nodestack | head -n 1
