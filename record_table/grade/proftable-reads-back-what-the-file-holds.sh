# case: proftable reads back and sorts as many records as professions.txt has line feeds
# program: proftable
# expected:
#   written:
#   1 ggeoafr
#   2 nymdtae
#   2 lgdwqke
#   3 kfdaagv
#   1 kwmmdix
#   1 odnhpru
#   1 thhtmyg
#   2 shinind
#   Number of lines in professions.txt is 5
#
#   TTretiy massiv is:
#   count: -45; name: two
#   count:  -2; name: minus
#   count:   1; name: Mixed.9
#   count:   3; name: ccccccc
#   count: 1234; name: spaces
#   status 0
# A FIFO in the file's place hands the run's four opens, in turn, to the body: it reads what the
# write and the append send, then gives both readings the same text, whose last line has no line
# feed and so is neither counted nor read.
source "$WHAT_IF_SOURCE/record_table/grade/proftable-run.bash"
set_up "a FIFO in the place of professions.txt, read and then written by the body"
mkfifo professions.txt
fifo=$(pwd -P)/professions.txt
# opened: whether any process still has the FIFO open.
opened() {
  local fd
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$fifo" ] && return 0
  done
  return 1
}
fixed-clock "$clock" proftable >out.txt &
run=$!
# One reader takes both batches and stays open between them, so that the append's open never
# waits; the end of the file that it meets after the write's close only means the append is to come.
exec 3<professions.txt
echo "written:"
lines=0
while [ "$lines" -lt 8 ] && kill -0 "$run" 2>/dev/null; do
  if IFS= read -r line <&3; then
    echo "$line"
    lines=$((lines + 1))
  else
    sleep 0.05
  fi
done
exec 3<&-
text=$'3 ccccccc\n-2 minus\n  1234   spaces\n1 Mixed.9\n\t-45 two\n0 zero'
printf '%s' "$text" >professions.txt
# The second text waits until the count has closed the FIFO, which would otherwise read it too.
while opened; do sleep 0.05; done
printf '%s' "$text" >professions.txt
wait "$run"
status=$?
sed -n '/^Number of lines/,$p' out.txt
echo "status $status"
