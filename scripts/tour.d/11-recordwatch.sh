heading "recordwatch: the same watcher, each child sending the 16-byte image of a record"
look_for "16 items per child: its lifetime, seven [ 0], then the same 8-byte address of the argument in every child"
trace_calls pipe,pipe2,clone,clone3,fork,write,clock_nanosleep,poll,read,wait4 SIGCHLD \
  "each child sends its record in one write of 16 bytes; the parent still reads it one byte at a time"
show recordwatch hi
