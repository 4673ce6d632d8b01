# what-if: fgetc's result is kept in a char
# program: proftable
# reason: the whole int result is compared with EOF, so that a byte of value 255 is an ordinary byte.
# guarded:
#   status 0
#   Number of lines in professions.txt is 8
# variant:
#   status 0
#   Number of lines in professions.txt is 1

source "$WHAT_IF_SOURCE/record_table/what-if/fifo.bash"
# Kept in a char, the byte 255 is -1, which is EOF: the variant's count stops at the second line.
set_up "professions.txt a FIFO; a second process feeds it 8 lines, a byte 255 in the second"
printf '1 aaaaaaa\n2 bbbbbb\377\n3 ccccccc\n1 ddddddd\n' >planted.txt
printf '2 eeeeeee\n3 fffffff\n1 ggggggg\n2 hhhhhhh\n' >>planted.txt
feed_professions planted.txt
stdbuf -oL proftable >run.txt
echo "status $?"
grep '^Number of lines' run.txt
