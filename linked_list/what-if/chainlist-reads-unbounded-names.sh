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

source "$WHAT_IF_SOURCE/linked_list/what-if/fifo.bash"
# The eighth letter and the terminator after it run past the name's buffer on the stack.
set_up "test.txt a FIFO; a second process feeds it 2 lines, the first name 8 letters"
printf '1 abcdefgh\n2 ijklmno\n' >planted.txt
feed_test_file planted.txt
chainlist 2>&1 | sed -n '/^Read from/,$p' | cat -v
echo "status ${PIPESTATUS[0]}"
