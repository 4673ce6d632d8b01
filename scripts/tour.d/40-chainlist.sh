heading "chainlist: a doubly linked list, sorted and kept in test.txt"
show chainlist
show cat test.txt
