# what-if: the source is opened without O_NONBLOCK
# program: mapcopy
# reason: without O_NONBLOCK a FIFO would hold the open until a writer came, instead of being refused.
# guarded:
#   status 1
#   copy.txt: not made
#   source: not a regular file
# variant:
#   status 124
#   copy.txt: not made

source "$WHAT_IF_SOURCE/mapped_copy/what-if/copy.bash"
# No writer ever comes: the variant waits in the open until timeout ends it (status 124).
set_up "a FIFO as the source, which no process writes"
mkfifo fifo
copy_and_report fifo
