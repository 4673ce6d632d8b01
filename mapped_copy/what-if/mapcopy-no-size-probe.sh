# what-if: a source of size 0 is taken for empty without a byte read
# program: mapcopy
# reason: a kernel's file (/proc/version) may report size 0 and still give bytes, which no mapping reaches.
# guarded:
#   status 1
#   copy.txt: not made
#   source: reports size 0 but is not empty
# variant:
#   status 0
#   copy.txt: 0 bytes

source "$WHAT_IF_SOURCE/mapped_copy/what-if/copy.bash"
set_up "/proc/version as the source, whose size is 0"
copy_and_report /proc/version
