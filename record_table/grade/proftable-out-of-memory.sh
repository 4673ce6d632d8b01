# case: proftable ends with status 1 after the lines so far when a table or a swap gets no memory
# program: proftable
# expected:
#   malloc 1 at the start: Mesta net; status 1
#   malloc 2 at the start: Mesta net; status 1
#   malloc 7 after line 11: could not malloc; status 1
#   malloc 8 after line 32: Mesta net; status 1
#   malloc 9 after line 32: could not malloc; status 1
#   malloc 15 after line 32: could not malloc; status 1
#   standard error: none in any run
# The mallocs come in the run's order: the two tables (1, 2), the first sort's exchanges (3 to 6),
# the second's (7), the third table (8) and its sort's exchanges (9 to 15); the third malloc is
# the experiment proftable-trusts-malloc's.
source "$WHAT_IF_SOURCE/record_table/grade/proftable-run.bash"
set_up "a whole run at the clock $clock beside one run per failing malloc"
whole_run
# The braces keep the shell's own report of a crash off standard error.
for use in 1 2 7 8 9 15; do
  { fixed-clock "$clock" fail-call malloc "$use" proftable >out.txt 2>>errors.txt; } 2>/dev/null
  echo "malloc $use $(ended out.txt $?)"
done
if [ -s errors.txt ]; then
  echo "standard error: some lines"
else
  echo "standard error: none in any run"
fi
