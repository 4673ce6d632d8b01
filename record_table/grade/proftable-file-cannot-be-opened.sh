# case: proftable ends with status 3 after the lines so far when professions.txt cannot be opened
# program: proftable
# expected:
#   fopen 1 after line 30: Could not open file professions.txt; status 3
#   professions.txt: none
#   fopen 2 after line 30: Could not open file professions.txt; status 3
#   professions.txt: the first 4 lines of a whole run's
#   fopen 3 after line 30: Faila professions.txt net...; status 3
#   professions.txt: a whole run's
#   fopen 4 after line 32: Faila professions.txt net...; status 3
#   professions.txt: a whole run's
#   a folder in its place after line 30: Could not open file professions.txt; status 3
#   standard error: none in any run
# The four fopens are the write ("w"), the append ("a"), the count and the reading ("r").
source "$WHAT_IF_SOURCE/record_table/grade/proftable-run.bash"
set_up "a whole run at the clock $clock beside one run per failing fopen"
whole_run
# held: what professions.txt holds, set beside the file of a whole run.
held() {
  local lines
  if [ ! -e professions.txt ]; then
    echo none
  elif cmp -s professions.txt whole/professions.txt; then
    echo "a whole run's"
  else
    lines=$(wc -l <professions.txt)
    if cmp -s professions.txt <(head -n "$lines" whole/professions.txt); then
      echo "the first $lines lines of a whole run's"
    else
      echo "$lines lines, not those of a whole run"
    fi
  fi
}
for use in 1 2 3 4; do
  rm -f professions.txt
  fixed-clock "$clock" fail-call fopen "$use" proftable >out.txt 2>>errors.txt
  echo "fopen $use $(ended out.txt $?)"
  echo "professions.txt: $(held)"
done
rm -f professions.txt
mkdir professions.txt
fixed-clock "$clock" proftable >out.txt 2>>errors.txt
echo "a folder in its place $(ended out.txt $?)"
if [ -s errors.txt ]; then
  echo "standard error: some lines"
else
  echo "standard error: none in any run"
fi
