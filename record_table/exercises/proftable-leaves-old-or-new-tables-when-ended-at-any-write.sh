# case: proftable leaves the old tables or the new ones in professions.txt when it ends at any write
# program: proftable
# exercise: proftable-replaces-its-file-whole
# needs: strace
# takes: 4 s
# hint: write the tables into another file beside professions.txt, then put it in its place with one call (man 2 rename, man 2 fsync)
# expected:
#   a whole run: status 0
#   professions.txt: the new tables, alone beside the run's output
#   ended at each of its writes in turn: professions.txt held the old tables or the new ones
#   after its last write: status 0
# Each run starts beside the tables of a run under another clock and is killed by strace at one
# of its write calls, the file's and standard output's alike, before the call writes anything; the
# runs go on until one goes past its last write.

set_up "runs under the clock 492 beside older tables, each killed at one of its writes in turn"
mkdir old whole
(cd old && fixed-clock 2263 proftable >out.txt)
(cd whole && fixed-clock 492 proftable >out.txt)
echo "a whole run: status $?"
# held FOLDER: which tables FOLDER/professions.txt holds.
held() {
  if cmp -s "$1/professions.txt" whole/professions.txt; then
    echo "the new tables"
  elif cmp -s "$1/professions.txt" old/professions.txt; then
    echo "the old tables"
  elif [ -e "$1/professions.txt" ]; then
    echo "$(wc -c <"$1/professions.txt") bytes, neither the old tables nor the new ones"
  else
    echo "nothing: the file was gone"
  fi
}
others=$(find whole -mindepth 1 -maxdepth 1 ! -name out.txt ! -name professions.txt | wc -l)
if [ "$others" = 0 ]; then
  echo "professions.txt: $(held whole), alone beside the run's output"
else
  echo "professions.txt: $(held whole), beside $others other files"
fi
kept=1
for ((write = 1; write <= 200; write++)); do
  mkdir "run-$write"
  cp old/professions.txt "run-$write/"
  # The braces keep the shell's own report of the kill off standard error.
  { (cd "run-$write" && fixed-clock 492 strace -o /dev/null -e trace=write \
    -e inject=write:signal=SIGKILL:when=$write proftable >out.txt); } 2>/dev/null
  status=$?
  # strace ends as its program did: 128 + 9 for a SIGKILL.
  [ "$status" = 137 ] || break
  case $(held "run-$write") in
  'the old tables' | 'the new tables') ;;
  *)
    echo "ended at its write $write: professions.txt held $(held "run-$write")"
    kept=0
    break
    ;;
  esac
done
if [ "$kept" = 1 ]; then
  echo "ended at each of its writes in turn: professions.txt held the old tables or the new ones"
  echo "after its last write: status $status"
fi
