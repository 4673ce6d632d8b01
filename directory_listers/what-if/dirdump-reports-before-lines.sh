# what-if: a failed read is reported before the lines read so far go out
# program: dirdump
# needs: strace
# reason: the lines read so far go out ahead of any report, so that they come first where the two streams meet.
# guarded:
#   status 1
#   lines before the report: 3
#   lines after the report: 0
# variant:
#   status 1
#   lines before the report: 0
#   lines after the report: 3

# The second getdents64 fails; its three entries wait in the stream's buffer, which the variant
# writes out only at the end of the process, after the report.
set_up "a folder of one file, whose second getdents64 strace fails with EIO"
mkdir fruit
touch fruit/apple
strace -f -o /dev/null -e trace=getdents64 -e inject=getdents64:error=EIO:when=2 \
  dirdump fruit >out 2>&1
echo "status $?"
echo "lines before the report: $(awk '/^readdir: /{ exit } 1' out | wc -l)"
echo "lines after the report: $(awk 'seen; /^readdir: /{ seen = 1 }' out | wc -l)"
