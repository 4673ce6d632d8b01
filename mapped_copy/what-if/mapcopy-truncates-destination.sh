# what-if: the destination is opened with O_TRUNC
# program: mapcopy
# reason: the destination is not truncated, so that a longer one keeps its tail.
# guarded:
#   statuses: 0 0
#   longer.txt: abcd long tail that stays
#   f after mapcopy f f: 6 bytes
# variant:
#   statuses: 0 0
#   longer.txt: abcd
#   f after mapcopy f f: 0 bytes

# The truncating open empties the destination before the copy; when it is the source itself, the
# bytes are gone before the program can see that the two are one file.
set_up "a destination longer than its source, and a file of 6 bytes copied onto itself"
printf 'XXXX long tail that stays\n' >longer.txt
printf 'abcd' >short.txt
mapcopy short.txt longer.txt
first=$?
printf 'hello\n' >f
mapcopy f f
echo "statuses: $first $?"
echo "longer.txt: $(cat longer.txt)"
echo "f after mapcopy f f: $(wc -c <f) bytes"
