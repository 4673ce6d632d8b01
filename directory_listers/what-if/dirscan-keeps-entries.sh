# what-if: each entry is printed but never freed
# program: dirscan
# needs: valgrind
# reason: scandir allocates each entry apart from the list, so each one is freed apart too.
# guarded:
#   names: 5
#   in use at exit: 0 bytes in 0 blocks
# variant:
#   names: 5
#   in use at exit: 144 bytes in 5 blocks
#   definitely lost: 144 bytes in 5 blocks

# One block is lost per name, ".", ".." and the three files; the list itself is still freed.
set_up "a folder of three files, and valgrind's leak check"
mkdir fruit
touch fruit/apple fruit/Banana fruit/cherry
echo "names: $(dirscan fruit | wc -l)"
valgrind --leak-check=full dirscan fruit 2>&1 >/dev/null |
  grep -o -e 'in use at exit: .*' -e 'definitely lost: .*'
