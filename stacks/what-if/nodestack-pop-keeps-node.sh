# what-if: pop unlinks the top node without freeing it
# program: nodestack
# needs: valgrind
# reason: a node that pop unlinks is reached by nothing else, so only pop can give it back.
# guarded:
#   in use at exit: 16 bytes in 1 blocks
#   definitely lost: 0 bytes in 0 blocks
#   indirectly lost: 0 bytes in 0 blocks
# variant:
#   in use at exit: 48 bytes in 3 blocks
#   definitely lost: 16 bytes in 1 blocks
#   indirectly lost: 16 bytes in 1 blocks

# The node of 3 is lost; the node of 2, reached only through it, is lost with it.
set_up "valgrind's leak check at the end of the run"
valgrind --leak-check=full nodestack 2>&1 >/dev/null |
  grep -o -e 'in use at exit: .*' -e 'definitely lost: .*' -e 'indirectly lost: .*'
