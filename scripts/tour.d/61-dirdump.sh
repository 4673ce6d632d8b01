heading "dirdump: every entry of a directory as readdir returns it: inode - name [type] record length"
look_for "the entries unsorted, in the file system's order; type 4 a directory, 8 a regular file, 10 a symbolic link"
# Type 4 is a directory, 8 a regular file, 10 a symbolic link.
touch apple Banana
mkdir folder
ln -s apple link
show dirdump .
show dirdump missing
