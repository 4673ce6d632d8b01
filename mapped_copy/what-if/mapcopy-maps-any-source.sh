# what-if: a source of any type is taken, not only a regular file
# program: mapcopy
# reason: only a regular file has a size that a mapping can cover: a device or a FIFO is refused.
# guarded:
#   status 1
#   copy.txt: not made
#   source: not a regular file
# variant:
#   status 0
#   copy.txt: 0 bytes

source "$WHAT_IF_SOURCE/mapped_copy/what-if/copy.bash"
# A FIFO reports size 0, and with no writer its probe reads the end at once: the variant makes an
# empty copy and ends as if all were well.
set_up "a FIFO as the source, which no process writes"
mkfifo fifo
copy_and_report fifo
