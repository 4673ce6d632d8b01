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
# has no room for, and the destination is cut back as well. The tmpfs, of 64 KiB, is mounted in a
# mount namespace of the body's own.
yes abcdefg | head -c 256K >source
mkdir disk
cat >copy-onto-disk.sh <<'INSIDE'
mount -t tmpfs -o size=64k none disk || exit 1
mapcopy source disk/copy >said 2>&1
echo "status $?"
echo "destination: $(stat -c %s disk/copy) bytes"
echo "disk used: $(df --output=used -k disk | tail -n 1 | tr -d ' ') KiB"
cat said
INSIDE
unshare -rm bash copy-onto-disk.sh
