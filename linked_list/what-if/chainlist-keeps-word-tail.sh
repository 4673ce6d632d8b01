# what-if: the rest of an over-long word is left for the next read
# program: chainlist
# reason: the rest of an over-long word is skipped, so the next read starts on the next record.
# guarded:
#   Read from file test.txt:
#   1 abcdefg
#   2 klmnopq
#   3 rstuvwx
#   status 0
# variant:
#   Read from file test.txt:
#   1 abcdefg
#   status 0
# The tests' file_swap puts long.txt in the file's place at the second fopen, the read's.
printf '1 abcdefghij\n2 klmnopq\n3 rstuvwx\n' >long.txt
SWAP_AT=2 SWAP_FROM=long.txt LD_LIBRARY_PATH=$WHAT_IF_BUILD/tests/support LD_PRELOAD=libfile_swap.so chainlist 2>&1 | sed -n '/^Read from/,$p'
echo "status ${PIPESTATUS[0]}"
