# what-if: scandir sorts nothing, leaving the directory's own order
# program: dirscan
# needs: unshare
# reason: the kernel hands out a folder's names in its file system's order, and alphasort puts them in byte order.
# guarded:
#   names printed: 5
#   in byte order, last to first: yes
# variant:
#   names printed: 5
#   in byte order, last to first: no

# A tmpfs, mounted in a mount namespace of the body's own, hands out the names in the order in
# which they were made, or in the reverse order, depending on the kernel: neither is byte order
# (Banana apple cherry) for these three.
set_up "a tmpfs with three files, made in the order apple, cherry, Banana"
mkdir disk
cat >list-disk.sh <<'INSIDE'
mount -t tmpfs none disk && cd disk || exit 1
touch apple && touch cherry && touch Banana
dirscan >../listing
echo "names printed: $(wc -l <../listing)"
if [ "$(cat ../listing)" = "$(ls -a | sort -r)" ]; then
  echo "in byte order, last to first: yes"
else
  echo "in byte order, last to first: no"
fi
INSIDE
unshare -rm bash list-disk.sh
