# what-if: a zero byte at the end grows the destination instead of a reservation
# program: mapcopy
# needs: unshare
# reason: reserving the blocks makes a full disk an error before the copy; where they are not reserved, the populate advice finds the pages that have no room.
# guarded:
#   status 1
#   destination: 0 bytes
#   disk used: 0 KiB
#   fallocate destination: No space left on device
# variant:
#   status 1
#   destination: 0 bytes
#   disk used: 0 KiB
#   madvise destination: no room for the pages, or an I/O error
# Without the reservation the populate advice is the next guard: it finds the pages that the disk
# has no room for, and the destination is cut back as well.
source "$WHAT_IF_SOURCE/mapped_copy/what-if/copy.bash"
copy_onto_tmpfs
