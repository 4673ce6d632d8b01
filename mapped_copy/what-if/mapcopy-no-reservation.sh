# what-if: a zero byte at the end grows the destination, and no page is made present
# program: mapcopy
# needs: unshare
# reason: reserving the blocks, or else making the pages present, turns a full disk into an error before the copy instead of a SIGBUS in it.
# guarded:
#   status 1
#   destination: 0 bytes
#   disk used: 0 KiB
#   fallocate destination: No space left on device
# variant:
#   status 1
#   destination: 262144 bytes
#   disk used: 64 KiB
#   copy: bus error (the source shrank or a disk failed); the destination is incomplete

source "$WHAT_IF_SOURCE/mapped_copy/what-if/copy.bash"
# Without the reservation and the populate advice, the copy itself runs into the full disk: a
# SIGBUS halfway, a destination grown to the source's length and a disk left full.
set_up "a source of 256 KiB, and a tmpfs of 64 KiB"
copy_onto_tmpfs mapcopy
