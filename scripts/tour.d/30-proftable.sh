heading "proftable: a table of records filled at random, sorted, searched and kept in a text file"
look_for "the arrays before and after sorting, then professions.txt written, appended to, counted and read back as the third array"
trace_calls openat,read,write,close none "professions.txt opened four times: written (O_TRUNC), appended to (O_APPEND), read to count its lines, read for the records"
show proftable
show cat professions.txt
