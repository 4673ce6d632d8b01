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

source "$WHAT_IF_SOURCE/record_table/what-if/fifo.bash"
# The eighth letter and the terminator after it run into the next record's count, which its own
# read then sets to 2: the first name runs on into that count's bytes.
set_up "professions.txt a FIFO; a second process feeds it 2 lines, the first name 8 letters"
printf '1 abcdefgh\n2 ijklmno\n' >planted.txt
feed_professions planted.txt
stdbuf -oL proftable >run.txt
status=$?
sed -n '/^TTretiy/,$p' run.txt | cat -v
echo "status $status"
