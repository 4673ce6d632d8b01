# what-if: a name is read with %s, without the width 7
# program: chainlist
# reason: the width 7 keeps the word inside its 8-byte field.
# guarded:
#   Read from file test.txt:
#   1 abcdefg
#   2 ijklmno
#   status 0
# variant:
#   Read from file test.txt:
#   1 abcdefgh
#   2 ijklmno
#   free(): invalid pointer
#   status 134
# The tests' file_swap puts long.txt in the file's place at the second fopen, the read's.
printf '1 abcdefgh\n2 ijklmno\n' >long.txt
SWAP_AT=2 SWAP_FROM=long.txt LD_LIBRARY_PATH=$WHAT_IF_BUILD/tests/support LD_PRELOAD=libfile_swap.so chainlist 2>&1 | sed -n '/^Read from/,$p' | cat -v
echo "status ${PIPESTATUS[0]}"
