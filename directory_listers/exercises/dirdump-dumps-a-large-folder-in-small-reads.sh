# case: dirdump reads a large folder in getdents64 calls of at most 4 KiB, and prints every record as it is
# program: dirdump
# exercise: dirdump-reads-records-itself
# needs: strace
# hint: read the folder with getdents64 into a buffer of your own and step from record to record by d_reclen (man 2 getdents64, man 3 readdir)
# expected:
#   status 0
#   lines: 402, one for each entry, with its own inode
#   records: 19 bytes, then the name and its zero byte, rounded up to 8 bytes
#   types: 4 for the 2 folders, 8 for the 400 files
#   order: as the folder is read
#   getdents64 calls: more than 3, each asking for at most 4096 bytes
# 400 files, whose names are 1 to 100 letters long, take some 21 KiB of records: a buffer of the C
# library's size (32 KiB) reads them in one call, and one of at most 4 KiB in six or more. A record
# is 19 bytes before the name, then the name and its zero byte, rounded up to 8 bytes.

set_up "a folder of 400 files whose names are 1 to 100 letters long, and strace's trace of the reads"
mkdir big
for ((i = 1; i <= 400; i++)); do
  : >"big/$(printf "%0$((i % 100 + 1))d" 0 | tr 0 a)$i"
done
strace -o trace.txt -e trace=getdents64 dirdump big >out.txt 2>err.txt
echo "status $?"
lines=0 own=0 records=0 folders=0 files=0
while IFS= read -r line; do
  lines=$((lines + 1))
  inode=${line%% - *}
  rest=${line#* - }
  name=${rest% \[*}
  type=${rest##*\[}
  type=${type%%\]*}
  length=${rest##* }
  [ "$inode" = "$(stat -c %i -- "big/$name" 2>/dev/null)" ] && own=$((own + 1))
  [ "$length" = $(((19 + ${#name} + 1 + 7) / 8 * 8)) ] && records=$((records + 1))
  case $type in 4) folders=$((folders + 1)) ;; 8) files=$((files + 1)) ;; esac
done <out.txt
if [ "$lines" -gt 0 ] && [ "$own" = "$lines" ]; then
  echo "lines: $lines, one for each entry, with its own inode"
else
  echo "lines: $lines, $own of them with their entry's own inode"
fi
if [ "$lines" -gt 0 ] && [ "$records" = "$lines" ]; then
  echo "records: 19 bytes, then the name and its zero byte, rounded up to 8 bytes"
else
  echo "records: $records of $lines as long as the kernel makes them"
fi
echo "types: 4 for the $folders folders, 8 for the $files files"
if cmp -s <(sed 's/^[0-9]* - //; s/ \[[0-9]*\] [0-9]*$//' out.txt) <(ls -f big); then
  echo "order: as the folder is read"
else
  echo "order: not the folder's own"
fi
# The length asked for is the call's last argument.
awk '/^getdents64\(/ {
       calls++
       size = $0
       sub(/\) += .*$/, "", size)
       sub(/.*, /, "", size)
       if (size + 0 > largest) largest = size + 0
     }
     END {
       if (calls > 3 && largest <= 4096) {
         print "getdents64 calls: more than 3, each asking for at most 4096 bytes"
       } else {
         print "getdents64 calls: " calls + 0 ", the largest asking for " largest + 0 " bytes"
       }
     }' trace.txt
