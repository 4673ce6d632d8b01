heading "dirscan: the names of a directory, sorted by scandir, printed last to first"
look_for "byte order reversed: small letters first, then capitals, digits, the dot names, and !note last"
trace_calls openat,getdents64 none "scandir opens the folder and reads all its entries in one getdents64; the next returns 0, the end"
# In byte order digits come before capitals and capitals before small letters, and "!" comes
# before the full stop; the listing shows that order reversed.
touch apple Banana cherry 42 .hidden '!note'
mkdir folder
show dirscan
show_failing 1 dirscan missing
