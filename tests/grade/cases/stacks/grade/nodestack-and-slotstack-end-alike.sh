# case: nodestack and slotstack both end on a 2
# program: nodestack slotstack
# expected:
#   2
#   2
nodestack | tail -n 1
slotstack | tail -n 1
