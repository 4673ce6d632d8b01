# what-if: the source is copied onto itself when the destination names it too
# program: mapcopy
# reason: the same file under another name already holds the copy, and reserving its blocks would only fill its holes (or fail on a full disk).
# guarded:
#   status 0
#   bytes other than zero: 0
#   disk blocks of sparse: none
# variant:
#   status 0
#   bytes other than zero: 0
#   disk blocks of sparse: 1 MiB or more

# The variant's reservation gives the file a block for every one of its zeros.
set_up "a file of 1 MiB that is one hole, and a hard link to it"
truncate -s 1M sparse
ln sparse link
mapcopy sparse link
echo "status $?"
echo "bytes other than zero: $(tr -d '\0' <sparse | wc -c)"
used=$(du -k sparse | cut -f 1)
if [ "$used" = 0 ]; then
  echo "disk blocks of sparse: none"
elif [ "$used" -ge 1024 ]; then
  echo "disk blocks of sparse: 1 MiB or more"
else
  echo "disk blocks of sparse: $used KiB"
fi
