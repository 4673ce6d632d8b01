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

source "$WHAT_IF_SOURCE/linked_list/what-if/fifo.bash"
set_up "test.txt a FIFO; a second process feeds it 3 lines, the first name 10 letters"
printf '1 abcdefghij\n2 klmnopq\n3 rstuvwx\n' >planted.txt
feed_test_file planted.txt
chainlist 2>&1 | sed -n '/^Read from/,$p'
echo "status ${PIPESTATUS[0]}"
