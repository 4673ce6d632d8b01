# Shared by proftable's cases: a whole run at a fixed clock, and how a failed run ended beside it.

# The clock's seed of every case: the first table's sort makes 4 exchanges, the second's 1 and the
# third's 7, and equal counts change places in the first and the third.
clock=492

# whole_run: runs proftable to its end in the folder whole, for the failed runs to be set beside.
whole_run() {
  mkdir whole && (cd whole && fixed-clock "$clock" proftable >out.txt)
}

# ended OUT STATUS: after which line of a whole run OUT ended, its last line and the status, so
# that a failure shows where it struck and what it said.
ended() {
  local out=$1 status=$2 lines kept
  lines=$(wc -l <"$out")
  kept=$((lines > 0 ? lines - 1 : 0))
  if ! cmp -s <(head -n "$kept" "$out") <(head -n "$kept" whole/out.txt); then
    echo "$lines lines unlike a whole run's, the last: $(tail -n 1 "$out"); status $status"
  elif [ "$kept" = 0 ]; then
    echo "at the start: $(tail -n 1 "$out"); status $status"
  else
    echo "after line $kept: $(tail -n 1 "$out"); status $status"
  fi
}
