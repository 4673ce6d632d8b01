heading "poll: four children report through pipes while their parent watches them with poll"
look_for "pipes on descriptors 3, 5, 7 and 9: each reports POLLIN with its 4 bytes, then POLLHUP alone when its child ends"
trace_calls pipe,pipe2,clone,clone3,fork,write,clock_nanosleep,poll,read,wait4 SIGCHLD \
  "pipe2 makes each pipe and clone is fork; each child writes its 4 bytes and sleeps; poll wakes the parent, SIGCHLD interrupts it (ERESTART...), wait4 reaps"
show poll hi
