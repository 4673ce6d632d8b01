# what-if: a name is read with %s, without the width 7
# program: proftable
# reason: the width 7 keeps the word inside its 8-byte field.
# guarded:
#   TTretiy massiv is:
#   count:   1; name: abcdefg
#   count:   2; name: ijklmno
#   status 0
# variant:
#   TTretiy massiv is:
#   count:   1; name: abcdefgh^B
#   count:   2; name: ijklmno
#   status 0
# The tests' file_swap puts long.txt in the file's place at the third fopen, the line count's.
printf '1 abcdefgh\n2 ijklmno\n' >long.txt
SWAP_AT=3 SWAP_FROM=long.txt LD_LIBRARY_PATH=$WHAT_IF_BUILD/tests/support LD_PRELOAD=libfile_swap.so proftable | sed -n '/^TTretiy/,$p' | cat -v
echo "status ${PIPESTATUS[0]}"
