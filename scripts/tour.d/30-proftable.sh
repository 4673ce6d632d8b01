heading "proftable: a table of records filled at random, sorted, searched and kept in a text file"
show proftable
show cat professions.txt
