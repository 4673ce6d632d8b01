# Shared by chainlist's cases: a whole run at a fixed clock, and how a failed run ended beside it.

# The clock's seed of every case: the first record's value is 0, so that only its name tells it
# from an empty node, and the sort makes two equal values change places.
clock=24791

# whole_run: runs chainlist to its end in the folder whole, for the failed runs to be set beside.
whole_run() {
  mkdir whole && (cd whole && fixed-clock "$clock" chainlist >out.txt)
}

# ended OUT STATUS: whether OUT holds the first lines of a whole run and nothing else, and the
# status, since a failure ends the run without a message.
ended() {
  local out=$1 status=$2 lines
  lines=$(wc -l <"$out")
  if [ ! -s "$out" ]; then
    echo "no line; status $status"
  elif cmp -s "$out" <(head -n "$lines" whole/out.txt); then
    echo "the first $lines lines of a whole run; status $status"
  else
    echo "$lines lines unlike a whole run's; status $status"
  fi
}
