# what-if: closed standard descriptors are left closed, free for the program's own files
# program: mapcopy
# reason: an open takes the lowest free number, so a file opened later would take a closed standard descriptor's number without /dev/null on it.
# guarded:
#   status 1
#   lines naming mmap in the copy: 0
# variant:
#   status 1
#   lines naming mmap in the copy: 1
#   mmap destination: Cannot allocate memory

# With 0 and 2 closed, the source would take 0 and the destination 2, where perror writes.
set_up "standard input and standard error closed, and the second mmap failed by fail-call"
echo hello >src
fail-call mmap 2 mapcopy src dst <&- 2>&-
echo "status $?"
echo "lines naming mmap in the copy: $(grep -c mmap dst)"
grep -a mmap dst
