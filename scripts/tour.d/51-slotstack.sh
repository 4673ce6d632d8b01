heading "slotstack: a stack kept in a fixed array of 100 slots"
show slotstack
