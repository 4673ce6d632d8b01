heading "nodestack: a stack kept as a chain of heap nodes"
look_for "the first line: peek on the empty stack prints its message, then the -1 it returns"
show nodestack
