heading "slotstack: a stack kept in a fixed array of 100 slots"
look_for "the same three operations as nodestack, on an array: 3, then 2 twice"
show slotstack
