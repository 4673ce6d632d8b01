heading "nodestack: a stack kept as a chain of heap nodes"
show nodestack
