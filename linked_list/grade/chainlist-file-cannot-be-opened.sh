# case: chainlist ends with status 4 or 5 after the lines so far when test.txt cannot be opened
# program: chainlist
# expected:
#   fopen 1: the first 43 lines of a whole run; status 4
#   test.txt: none
#   a folder in its place: the first 43 lines of a whole run; status 4
#   fopen 2: the first 45 lines of a whole run; status 5
#   test.txt: a whole run's
#   standard error: none in any run
# The first fopen is the write ("w"), the second the reading ("r"); a failure prints nothing.
source "$WHAT_IF_SOURCE/linked_list/grade/chainlist-run.bash"
set_up "a whole run at the clock $clock beside one run per failing fopen"
whole_run
fixed-clock "$clock" fail-call fopen 1 chainlist >out.txt 2>>errors.txt
echo "fopen 1: $(ended out.txt $?)"
if [ -e test.txt ]; then echo "test.txt: $(wc -l <test.txt) lines"; else echo "test.txt: none"; fi
mkdir test.txt
fixed-clock "$clock" chainlist >out.txt 2>>errors.txt
echo "a folder in its place: $(ended out.txt $?)"
rmdir test.txt
fixed-clock "$clock" fail-call fopen 2 chainlist >out.txt 2>>errors.txt
echo "fopen 2: $(ended out.txt $?)"
if cmp -s test.txt whole/test.txt; then
  echo "test.txt: a whole run's"
else
  echo "test.txt: not a whole run's"
fi
if [ -s errors.txt ]; then
  echo "standard error: some lines"
else
  echo "standard error: none in any run"
fi
