# what-if: the copy's write-back is left to the kernel, without msync
# program: mapcopy
# needs: unshare fuse
# reason: the kernel would write the pages back after the end, where a refusal goes unseen: msync is the only point where a write-back failure can be told.
# guarded:
#   status 1
#   destination: 1048576 bytes
#   the copy is not the source
#   msync destination: No space left on device
# variant:
#   status 0
#   destination: 1048576 bytes
#   the copy is not the source

# quota-fs refuses data only when the kernel writes it back, as a network share with a quota does;
# it is mounted without root, in a user and mount namespace of the body's own. How much of the copy
# reaches it before the refusal varies with the kernel, but never all.
set_up "a source of 1 MiB, copied onto quota-fs, a FUSE file system with a quota of 512 KiB"
yes abcdefg | head -c 1M >source
mkdir disk
cat >copy-onto-disk.sh <<'INSIDE'
quota-fs disk 524288 &
daemon=$!
for _ in {1..100}; do
  [ "$(stat -c %d disk)" != "$(stat -c %d .)" ] && break
  sleep 0.1
done
mapcopy source disk/copy >said 2>&1
echo "status $?"
echo "destination: $(stat -c %s disk/copy) bytes"
if cmp -s source disk/copy; then
  echo "the copy is the source"
else
  echo "the copy is not the source"
fi
cat said
umount disk
wait "$daemon"
INSIDE
unshare -rm bash copy-onto-disk.sh
