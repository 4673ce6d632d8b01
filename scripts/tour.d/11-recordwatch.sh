heading "recordwatch: the same watcher, each child sending the 16-byte image of a record"
show recordwatch hi
