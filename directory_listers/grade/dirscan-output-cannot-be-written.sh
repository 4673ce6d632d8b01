# case: dirscan does not end in success when its lines cannot be written to standard output
# program: dirscan
# expected:
#   a full device: status: not 0; standard error: some lines
#   a closed standard output: status: not 0; standard error: some lines
#   a file at the size limit: status: not 0; standard error: some lines
# The lines are buffered, so a write that fails may show only at the last flush.
source "$WHAT_IF_SOURCE/directory_listers/grade/listers.bash"
set_up "standard output on /dev/full, closed, and on a file under a size limit of 0 bytes"
output_lost dirscan
