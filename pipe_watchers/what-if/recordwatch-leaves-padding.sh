# what-if: the records are not cleared before use
# program: recordwatch
# reason: the records are cleared, padding and all, so that bytes 1 to 7 of each message carry no stray memory out.
# guarded:
#   bytes 1 to 7 of 4 messages: [ 0][ 0][ 0][ 0][ 0][ 0][ 0]
#   status 0
# variant:
#   bytes 1 to 7 of 4 messages: [FFFFFFAB][FFFFFFAB][FFFFFFAB][FFFFFFAB][FFFFFFAB][FFFFFFAB][FFFFFFAB]
#   status 0
# A fresh stack holds zeros, which would hide what the padding carries: gdb stops the program at
# the first instruction of main, before its frame is made, and fills the 4 KiB below with the byte
# 0xAB, as calls made before main may leave it; 0xAB prints as FFFFFFAB.
set_up "the clock at 3163: every child ends at once; gdb fills the stack below main with 0xAB"
# The fill goes in a file of its own, since gdb gives up on a file at its first error: a program
# without a symbol main (stripped) still runs through the commands around it, unfilled.
cat >fill.gdb <<'GDB'
set $byte = $sp - 4096
while $byte < $sp
  set *(unsigned char *)$byte = 0xab
  set $byte = $byte + 1
end
GDB
fixed-clock 3163 gdb -nx -q -batch -ex 'set print inferior-events off' -ex 'break *main' \
  -ex 'run hi >out.txt 2>&1' -x fill.gdb -ex continue -ex "quit \$_exitcode" \
  "$(command -v recordwatch)" >gdb.txt 2>&1
status=$?
# Each message's items follow its event line; bytes 1 to 7 are its second to eighth.
grep 'events: POLLIN' out.txt | grep -o '\[.*' |
  awk -F ']' '{ bytes = ""; for (i = 2; i <= 8; i++) bytes = bytes $i "]"; print bytes }' |
  sort | uniq -c | while read -r count bytes; do
    echo "bytes 1 to 7 of $count messages: $bytes"
  done
echo "status $status"
