heading "poll: four children report through pipes while their parent watches them with poll"
look_for "pipes on descriptors 3, 5, 7 and 9: each reports POLLIN with its 4 bytes, then POLLHUP alone when its child ends"
show poll hi
