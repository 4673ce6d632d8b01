# case: chainlist ends with status 1 when a node of its working list gets no memory, without a crash
# program: chainlist
# expected:
#   malloc 1: no line; status 1
#   malloc 6: the first 7 lines of a whole run; status 1
#   standard error: none in either run
#   malloc 2: the lines before it kept, no crash
#   malloc 5: the lines before it kept, no crash
#   malloc 7: the lines before it kept, no crash
#   malloc 10: the lines before it kept, no crash
# The mallocs come in the run's order: the first node (1), the four nodes that add_tail links
# (2 to 5), the head's (6), then the read list's first node (7) and the three linked after it (8
# to 10). What the run does when add_tail or the reading finds no node is the implementer's to
# choose: those uses are judged on the lines before them and on the process's end alone.
source "$WHAT_IF_SOURCE/linked_list/grade/chainlist-run.bash"
set_up "a whole run at the clock $clock beside one run per failing malloc"
whole_run
# The braces keep the shell's own report of a crash off standard error.
for use in 1 6; do
  { fixed-clock "$clock" fail-call malloc "$use" chainlist >out.txt 2>>errors.txt; } 2>/dev/null
  echo "malloc $use: $(ended out.txt $?)"
done
if [ -s errors.txt ]; then
  echo "standard error: some lines"
else
  echo "standard error: none in either run"
fi
# The lines before a use: none before the records are added, the 45 up to the reading's heading.
for use in 2 5 7 10; do
  { fixed-clock "$clock" fail-call malloc "$use" chainlist >out.txt 2>/dev/null; } 2>/dev/null
  status=$?
  before=$((use < 6 ? 0 : 45))
  if [ "$status" -ge 124 ]; then
    echo "malloc $use: status $status"
  elif cmp -s <(head -n "$before" out.txt) <(head -n "$before" whole/out.txt); then
    echo "malloc $use: the lines before it kept, no crash"
  else
    echo "malloc $use: the lines before it lost or changed"
  fi
done
