# case: mapcopy copies a file larger than its address space allows, and syncs every page of the copy
# program: mapcopy
# exercise: mapcopy-copies-in-windows
# needs: strace
# hint: map, copy and sync one window of each file at a time, at the window's offset, and unmap both before the next (man 2 mmap, man 2 msync, man 2 munmap)
# expected:
#   onto a new file: status 0
#   copy.bin: the same as source.bin
#   synced with msync: every page of copy.bin
#   onto a longer file: status 0
#   longer.bin, as long as source.bin: the same as source.bin
#   longer.bin, beyond: unchanged
#   synced with msync: every page of source.bin's length
# The address space is limited to 64 MiB, the source is 160 MiB and 12345 bytes: neither file fits
# in it whole, two windows of 16 MiB do. The source is one hole but for a mark at the end of each
# MiB and beyond, so that a window copied to another offset shows. strace records the mappings of
# the destination and the syncs that each one had.

set_up "a sparse source of 160 MiB and 12345 bytes, copied with the address space limited to 64 MiB"
readonly size=$((160 * 1024 * 1024 + 12345)) page=4096
truncate -s "$size" source.bin
for ((mark = 1; mark <= 161; mark++)); do
  printf 'mark %d' "$mark" |
    dd of=source.bin bs=1 seek=$((mark * 1024 * 1024 - 3)) conv=notrunc status=none
done
truncate -s "$size" source.bin

# synced DESTINATION: how much of the destination's first $size bytes the traced run's msync calls
# (MS_SYNC, and successful) covered, each within a mapping of that file for writing. Addresses are
# kept as strace wrote them, since awk may print a number of more than 31 bits otherwise.
synced() {
  awk -v name="\"$1\"" -v size="$size" -v page="$page" '
    function number(text,    n, i) {
      if (text !~ /^0x/) return text + 0
      n = 0
      for (i = 3; i <= length(text); i++) {
        n = n * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
      }
      return n
    }
    /^openat\(/ && index($0, name) && $NF ~ /^[0-9]+$/ { fd = $NF }
    /^mmap\(/ && /PROT_WRITE/ && /MAP_SHARED/ && $NF ~ /^0x/ {
      split(substr($0, 6), part, ", ")
      if (part[5] != fd) next
      sub(/\).*/, "", part[6])
      offset[$NF] = number(part[6])
      start[$NF] = number($NF)
      bytes[$NF] = number(part[2])
    }
    /^munmap\(/ { split(substr($0, 8), part, ", "); delete offset[part[1]] }
    /^msync\(/ && /MS_SYNC/ && $NF == 0 {
      split(substr($0, 7), part, ", ")
      address = number(part[1])
      for (mapping in offset) {
        if (address < start[mapping] || address >= start[mapping] + bytes[mapping]) continue
        from = offset[mapping] + address - start[mapping]
        for (p = int(from / page); p < (from + number(part[2])) / page; p++) covered[p] = 1
      }
    }
    END {
      pages = int((size + page - 1) / page)
      for (p = 0; p < pages; p++) count += (p in covered)
      print count == pages ? "all" : count " of " pages " pages"
    }' trace.txt
}

# compared FILE: how FILE's first $size bytes compare with the source's.
compared() {
  local differ byte
  differ=$(cmp -n "$size" source.bin "$1" 2>&1)
  # cmp says "A B differ: byte N, line L" (or "char N").
  byte=${differ#*differ: * }
  case $differ in
  '') echo "the same as source.bin" ;;
  *differ*) echo "unlike source.bin from byte ${byte%%,*}" ;;
  *EOF*) echo "shorter than source.bin" ;;
  *) echo "not made" ;;
  esac
}

strace -o trace.txt -e trace=openat,mmap,msync,munmap prlimit --as=$((64 * 1024 * 1024)) \
  mapcopy source.bin copy.bin 2>said.txt
echo "onto a new file: status $?"
echo "copy.bin: $(compared copy.bin)"
[ "$(synced copy.bin)" = all ] && echo "synced with msync: every page of copy.bin" ||
  echo "synced with msync: $(synced copy.bin) of copy.bin"
rm -f copy.bin

truncate -s $((size + 1024 * 1024)) longer.bin
printf 'the tail' | dd of=longer.bin bs=1 seek=$((size + 1000)) conv=notrunc status=none
cp --sparse=always longer.bin tail.bin
strace -o trace.txt -e trace=openat,mmap,msync,munmap prlimit --as=$((64 * 1024 * 1024)) \
  mapcopy source.bin longer.bin 2>>said.txt
echo "onto a longer file: status $?"
echo "longer.bin, as long as source.bin: $(compared longer.bin)"
cmp -s -i "$size" longer.bin tail.bin && echo "longer.bin, beyond: unchanged" ||
  echo "longer.bin, beyond: changed"
[ "$(synced longer.bin)" = all ] && echo "synced with msync: every page of source.bin's length" ||
  echo "synced with msync: $(synced longer.bin) of source.bin's length"
