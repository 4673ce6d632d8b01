# what-if: the destination's pages are not made present before the copy
# program: mapcopy
# needs: unshare
# reason: the reservation refuses the full disk before the destination is mapped, so the populate advice is left for a file system that cannot reserve blocks.
# guarded:
#   status 1
#   destination: 0 bytes
#   disk used: 0 KiB
#   fallocate destination: No space left on device
# variant: no difference

source "$WHAT_IF_SOURCE/mapped_copy/what-if/copy.bash"
# A tmpfs reserves blocks, and so refuses them before the advice is reached.
set_up "a source of 256 KiB, and a tmpfs of 64 KiB"
copy_onto_tmpfs mapcopy
