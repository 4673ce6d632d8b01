heading "chainlist: a doubly linked list, sorted and kept in test.txt"
look_for "the list after each operation: the head added and removed, the first two swapped, the tail removed, then sorted and read back from test.txt"
show chainlist
show cat test.txt
