heading "dirdump: every entry of a directory as readdir returns it: inode - name [type] record length"
look_for "the entries unsorted, in the file system's order; type 4 a directory, 8 a regular file, 10 a symbolic link"
trace_calls openat,getdents64 none "readdir hands out entries one by one from the buffer that one getdents64 filled"
# Type 4 is a directory, 8 a regular file, 10 a symbolic link.
touch apple Banana
mkdir folder
ln -s apple link
show dirdump .
show_failing 1 dirdump missing
