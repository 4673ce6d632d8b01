# what-if: what a failed reservation took is left in the destination
# program: mapcopy
# needs: root
# reason: a failed reservation may have taken blocks (on ext4 up to a full disk), which the cut back to the old length returns before the report.
# guarded:
#   status 1
#   destination: 0 bytes
#   disk free: 2481 KiB
#   fallocate destination: No space left on device
# variant:
#   status 1
#   destination: 2748416 bytes
#   disk free: 0 KiB
#   fallocate destination: No space left on device
# A source of 8 MiB copied onto an ext4 disk of 4 MiB, an image on a loop device mounted in a
# mount namespace of the body's own: ext4 takes the blocks one by one and keeps them when it fails.
yes abcdefg | head -c 8M >source
truncate -s 4M image
mkfs.ext4 -q -F image || exit 1
mkdir disk
cat >copy-onto-disk.sh <<'INSIDE'
mount -o loop image disk || exit 1
mapcopy source disk/copy >said 2>&1
echo "status $?"
echo "destination: $(stat -c %s disk/copy) bytes"
echo "disk free: $(df --output=avail -k disk | tail -n 1 | tr -d ' ') KiB"
cat said
umount disk
INSIDE
unshare -m bash copy-onto-disk.sh
