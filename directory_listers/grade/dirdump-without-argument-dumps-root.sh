# case: dirdump dumps the root folder when it is given no argument, and only its first argument
# program: dirdump
# expected:
#   dirdump: the lines of dirdump /
#   dirdump / other: the lines of dirdump /
#   the names: those that ls reads in /, in its order
# The root folder is the machine's, which another process may change between two runs, so each
# comparison passes once it agrees in three tries.
set_up "a working folder that holds a file of its own"
touch only-here
# thrice COMMAND...: whether COMMAND succeeds once in three tries.
thrice() { "$@" || "$@" || "$@"; }
# like_root ARGUMENT...: whether dirdump with these arguments prints what dirdump / prints.
like_root() { cmp -s <(dirdump "$@" 2>&1) <(dirdump / 2>&1); }
# named_as_ls: whether the names of dirdump / are those of ls -f /, in the same order.
named_as_ls() {
  cmp -s <(dirdump / | sed 's/^[0-9]* - //; s/ \[[0-9]*\] [0-9]*$//') <(ls -f /)
}
if thrice like_root; then
  echo "dirdump: the lines of dirdump /"
else
  echo "dirdump: other lines"
fi
if thrice like_root / other; then
  echo "dirdump / other: the lines of dirdump /"
else
  echo "dirdump / other: other lines"
fi
if thrice named_as_ls; then
  echo "the names: those that ls reads in /, in its order"
else
  echo "the names: not those that ls reads in /"
fi
