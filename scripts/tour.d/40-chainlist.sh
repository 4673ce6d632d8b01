heading "chainlist: a doubly linked list, sorted and kept in test.txt"
look_for "the list after each operation: the head added and removed, the first two swapped, the tail removed, then sorted and read back from test.txt"
trace_calls openat,read,write,close none "test.txt written in one write at its close, then opened again and read back"
show chainlist
show cat test.txt
