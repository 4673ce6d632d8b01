# what-if: scandir's result is taken without a check for -1
# program: dirscan
# reason: scandir returns -1 for a folder it cannot read, and then there is no list to print.
# guarded:
#   status 1
#   lines printed: 1
#   scandir: No such file or directory
# variant:
#   status 0
#   lines printed: 0

# The variant takes -1 as an empty list: it prints nothing and ends as if all were well.
set_up "no folder named missing"
dirscan missing >said 2>&1
echo "status $?"
echo "lines printed: $(wc -l <said)"
cat said
