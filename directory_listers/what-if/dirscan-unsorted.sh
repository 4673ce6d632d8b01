# what-if: scandir sorts nothing, leaving the directory's own order
# program: dirscan
# needs: unshare
# reason: the kernel hands out a folder's names in its file system's order, and alphasort puts them in byte order.
# guarded:
#   made in this order: apple cherry Banana
#   dirscan prints: cherry apple Banana .. .
# variant:
#   made in this order: apple cherry Banana
#   dirscan prints: apple cherry Banana .. .
# A tmpfs, mounted in a mount namespace of the body's own, hands out the newest name first, so the
# variant, printing last to first, shows the order in which the names were made.
mkdir disk
echo "made in this order: apple cherry Banana"
# shellcheck disable=SC2016 # expanded by the inner shell
unshare -rm bash -c 'mount -t tmpfs none disk && cd disk &&
    touch apple && touch cherry && touch Banana &&
    echo "dirscan prints: $(dirscan | paste -s -d " ")"'
