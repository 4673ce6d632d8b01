heading "recordwatch: the same watcher, each child sending the 16-byte image of a record"
look_for "16 items per child: its lifetime, seven [ 0], then the same 8-byte address of the argument in every child"
show recordwatch hi
