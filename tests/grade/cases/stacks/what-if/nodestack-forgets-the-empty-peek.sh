# what-if: peek on the empty stack prints no message
# program: nodestack
# reason: only the message tells an empty stack from a stored -1.
# guarded:
#   Stack is Empty!-1
#   lines: 6
# variant:
#   -1
#   lines: 6
nodestack >out
head -n 1 out
echo "lines: $(wc -l <out)"
