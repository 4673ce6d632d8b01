# what-if: fgetc's result is kept in a char
# program: proftable
# reason: the whole int result is compared with EOF, so that a byte of value 255 is an ordinary byte.
# guarded:
#   Number of lines in professions.txt is 8
#   records read back: 8
#   status 0
# variant:
#   Number of lines in professions.txt is 1
#   records read back: 1
#   status 0
# Eight records, the second with a byte of value 255 in its name; the file replaces the program's
# own just before it counts the lines.
printf '1 aaaaaaa\n2 bbb\377bbb\n3 ccccccc\n1 ddddddd\n2 eeeeeee\n3 fffffff\n1 ggggggg\n2 hhhhhhh\n' >byte255.txt
SWAP_AT=3 SWAP_FROM=byte255.txt LD_PRELOAD=$WHAT_IF_BUILD/tests/support/libfile_swap.so proftable >run.txt
echo "status $?" >status.txt
grep '^Number of lines' run.txt
echo "records read back: $(sed -n '/^TTretiy/,$p' run.txt | grep -c '^count:')"
cat status.txt
