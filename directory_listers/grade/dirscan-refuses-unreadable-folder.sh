# case: dirscan reports a folder that it cannot read as scandir's failure and prints no name
# program: dirscan
# expected:
#   a file: scandir: Not a directory; no line printed; status: not 0
#   a FIFO: scandir: Not a directory; no line printed; status: not 0
#   an empty argument: scandir: No such file or directory; no line printed; status: not 0
#   no memory: scandir: Cannot allocate memory; no line printed; status: not 0
# A failure that ended with status 0 would pass for an empty listing, so any other status is
# accepted; the missing folder is the experiment dirscan-ignores-scandir-failure's. Every malloc
# fails for the last, the C library's own included, those of scandir among them.
source "$WHAT_IF_SOURCE/directory_listers/grade/listers.bash"
set_up "a file, a FIFO, an empty argument and no memory for scandir"
touch file
mkfifo fifo
mkdir folder
refused "a file" failing dirscan file
refused "a FIFO" failing dirscan fifo
refused "an empty argument" failing dirscan ""
refused "no memory" failing fail-call --libc-too --times 0 malloc 1 dirscan folder
