# what-if: the source is copied onto itself when the destination names it too
# program: mapcopy
# reason: the same file under another name already holds the copy, and reserving its blocks would only fill its holes (or fail on a full disk).
# guarded:
#   status 0
#   bytes other than zero: 0
#   disk used by sparse: 0 KiB
# variant:
#   status 0
#   bytes other than zero: 0
#   disk used by sparse: 1024 KiB
# A file of 1 MiB that is one hole, copied onto its hard link: the variant's reservation gives it a
# block for every one of its zeros.
truncate -s 1M sparse
ln sparse link
mapcopy sparse link
echo "status $?"
echo "bytes other than zero: $(tr -d '\0' <sparse | wc -c)"
echo "disk used by sparse: $(du -k sparse | cut -f 1) KiB"
