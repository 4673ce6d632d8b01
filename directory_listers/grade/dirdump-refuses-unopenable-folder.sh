# case: dirdump reports a folder that it cannot open as diropen's failure and ends with status 1
# program: dirdump
# expected:
#   a missing folder: diropen: No such file or directory; no line printed; status 1
#   a file: diropen: Not a directory; no line printed; status 1
#   a FIFO: diropen: Not a directory; no line printed; status 1
#   an empty argument: diropen: No such file or directory; no line printed; status 1
#   no memory: diropen: Cannot allocate memory; no line printed; status 1
# Every malloc fails for the last, the C library's own included, that of opendir among them.
source "$WHAT_IF_SOURCE/directory_listers/grade/listers.bash"
set_up "a missing folder, a file, a FIFO, an empty argument and no memory for opendir"
touch file
mkfifo fifo
mkdir folder
refused "a missing folder" exactly dirdump missing
refused "a file" exactly dirdump file
refused "a FIFO" exactly dirdump fifo
refused "an empty argument" exactly dirdump ""
refused "no memory" exactly fail-call --libc-too --times 0 malloc 1 dirdump folder
