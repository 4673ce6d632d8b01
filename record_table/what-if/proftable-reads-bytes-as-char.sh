# what-if: fgetc's result is kept in a char
# program: proftable
# reason: the whole int result is compared with EOF, so that a byte of value 255 is an ordinary byte.
# guarded:
#   status 0
#   Number of lines in professions.txt is 8
#   records read back: 8
# variant:
#   status 0
#   Number of lines in professions.txt is 1
#   records read back: 1
# Eight records, the second with a byte of value 255 in its name; the tests' file_swap puts them in
# the file's place at the third fopen, the line count's.
printf '1 aaaaaaa\n2 bbb\377bbb\n3 ccccccc\n1 ddddddd\n2 eeeeeee\n3 fffffff\n1 ggggggg\n2 hhhhhhh\n' >byte255.txt
SWAP_AT=3 SWAP_FROM=byte255.txt LD_LIBRARY_PATH=$WHAT_IF_BUILD/tests/support LD_PRELOAD=libfile_swap.so proftable >run.txt
echo "status $?"
grep '^Number of lines' run.txt
echo "records read back: $(sed -n '/^TTretiy/,$p' run.txt | grep -c '^count:')"
