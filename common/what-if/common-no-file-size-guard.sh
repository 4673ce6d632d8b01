# what-if: SIGXFSZ keeps its default action, which ends the process
# program: nodestack
# reason: ignored, SIGXFSZ lets a write past the file-size limit fail with EFBIG, which the program reports, instead of ending the process without a word.
# guarded:
#   status 1
#   message: stdout: File too large
# variant:
#   status 153
#   message: none

# The limit applies to every file that nodestack writes; its message comes through a pipe.
set_up "a file-size limit of 0 bytes"
message=$(prlimit --fsize=0 nodestack 2>&1 >out)
echo "status $?"
echo "message: ${message:-none}"
