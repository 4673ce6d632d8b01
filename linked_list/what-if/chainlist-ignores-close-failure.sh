# what-if: the file is closed without a look at fclose's result
# program: chainlist
# reason: the lines wait in the stream's buffer, so a write that does not reach the file shows only at fclose.
# guarded:
#   status 4
#   lines in the file: 2
# variant:
#   status 0
#   lines in the file: 2
#   Read from file test.txt:
#   19 bpigura
#   81 htdoyku

# The clock gives four lines of 11 bytes; the limit cuts the file after two.
set_up "the clock at 2263, and a file-size limit of 22 bytes"
listing=$(prlimit --fsize=22 fixed-clock 2263 chainlist)
echo "status $?"
echo "lines in the file: $(wc -l <test.txt)"
sed -n '/^Read from file/,$p' <<<"$listing"
