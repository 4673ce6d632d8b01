heading "proftable: a table of records filled at random, sorted, searched and kept in a text file"
look_for "the arrays before and after sorting, then professions.txt written, appended to, counted and read back as the third array"
show proftable
show cat professions.txt
