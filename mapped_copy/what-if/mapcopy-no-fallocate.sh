# what-if: a zero byte at the end grows the destination instead of a reservation
# program: mapcopy
# needs: unshare strace
# reason: reserving the blocks makes a full disk an error before the copy, even where the kernel does not know the populate advice that would find the pages without room.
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
# strace refuses the advice with EINVAL, as a kernel older than Linux 5.14 does, and mapcopy goes
# on without it: without the reservation, the copy itself runs into the full disk.
set_up "a source of 256 KiB, a tmpfs of 64 KiB, and the populate advice refused as by Linux 5.13"
copy_onto_tmpfs strace -o /dev/null -e trace=madvise -e inject=madvise:error=EINVAL mapcopy
