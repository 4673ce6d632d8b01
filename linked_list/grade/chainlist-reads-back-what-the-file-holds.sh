# case: chainlist reads every count-name line of test.txt back into a new list, in the file's order
# program: chainlist
# expected:
#   written:
#   0 uimnksm
#   38 tkrrqij
#   90 akfkunl
#   90 auifuab
#   Read from file test.txt:
#   0 first
#   -7 abc
#   123456 defghij
#   42 x
#   status 0
# A FIFO in the file's place hands the run's two opens to the body: it reads what the write
# sends, then gives the reading a text of its own, blanks and an empty line between the fields.
source "$WHAT_IF_SOURCE/linked_list/grade/chainlist-run.bash"
set_up "a FIFO in the place of test.txt, read and then written by the body"
mkfifo test.txt
fixed-clock "$clock" chainlist >out.txt &
run=$!
# The reading cannot open the FIFO before the write has closed it, so one reader and then one
# writer meet each open in turn.
echo "written:"
cat test.txt
printf '0 first\n  -7   abc\n123456 defghij\n\n\t42 x\n' >test.txt
wait "$run"
status=$?
sed -n '/^Read from file/,$p' out.txt
echo "status $status"
