# what-if: what a failed reservation took is left in the destination
# program: mapcopy
# needs: root
# reason: a failed reservation may have taken blocks (on ext4 up to a full disk), which the cut back to the old length returns before the report.
# guarded:
#   status 1
#   destination: 0 bytes
#   disk free: as before the copy
#   fallocate destination: No space left on device
# variant:
#   status 1
#   destination: longer than 0 bytes
#   disk free: none
#   fallocate destination: No space left on device

# The image is mounted in a mount namespace of the body's own; ext4 takes the blocks one by one and
# keeps them when it fails.
set_up "a source of 8 MiB, and an ext4 disk of 4 MiB on a loop device"
yes abcdefg | head -c 8M >source
truncate -s 4M image
mkfs.ext4 -q -F image || exit 1
mkdir disk
cat >copy-onto-disk.sh <<'INSIDE'
mount -o loop image disk || exit 1
free() { df --output=avail -k disk | tail -n 1 | tr -d ' '; }
before=$(free)
mapcopy source disk/copy >said 2>&1
echo "status $?"
if [ "$(stat -c %s disk/copy)" = 0 ]; then
  echo "destination: 0 bytes"
else
  echo "destination: longer than 0 bytes"
fi
after=$(free)
if [ "$after" = "$before" ]; then
  echo "disk free: as before the copy"
elif [ "$after" = 0 ]; then
  echo "disk free: none"
else
  echo "disk free: $after KiB of $before"
fi
cat said
umount disk
INSIDE
unshare -m bash copy-onto-disk.sh
