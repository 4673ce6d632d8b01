heading "mapcopy: a file copied through two shared memory mappings and one memory copy"
look_for "no output from mapcopy itself; cmp proves the copy, and longer.txt keeps its tail after the 4 copied bytes"
trace_calls openat,newfstatat,fstat,fallocate,lseek,write,mmap,madvise,msync none \
  "fallocate reserves the blocks of the whole copy first; both files mapped MAP_SHARED; madvise makes the pages present; the memcpy makes no system call; msync waits until the copy is on the disk"
printf 'The quick brown fox\njumps over the lazy dog.\n' >original.txt
show mapcopy original.txt copy.txt
show cat copy.txt
if cmp -s original.txt copy.txt; then
  echo "(cmp: copy.txt equals original.txt byte for byte)"
else
  stop_fails "mapcopy's copy.txt differs from original.txt"
fi
# A longer destination keeps the bytes beyond the source's length.
printf 'XXXX long tail that stays\n' >longer.txt
printf 'abcd' >short.txt
show mapcopy short.txt longer.txt
show cat longer.txt
show_failing 1 mapcopy original.txt
