# case: chainlist prints its list after each operation and keeps the sorted list in test.txt
# program: chainlist
# expected:
#
#   After add_tail(5):
#   0 uimnksm
#   90 auifuab
#   90 akfkunl
#   38 tkrrqij
#   18 qxbeqpg
#
#   After add_head(6):
#   5 head
#   0 uimnksm
#   90 auifuab
#   90 akfkunl
#   38 tkrrqij
#   18 qxbeqpg
#
#   After del_head(5):
#   0 uimnksm
#   90 auifuab
#   90 akfkunl
#   38 tkrrqij
#   18 qxbeqpg
#
#   After swap first and second el:
#   90 auifuab
#   0 uimnksm
#   90 akfkunl
#   38 tkrrqij
#   18 qxbeqpg
#
#   After del_tail(4):
#   90 auifuab
#   0 uimnksm
#   90 akfkunl
#   38 tkrrqij
#
#   After sort:
#   0 uimnksm
#   38 tkrrqij
#   90 akfkunl
#   90 auifuab
#
#   Writing to file test.txt
#
#   Read from file test.txt:
#   0 uimnksm
#   38 tkrrqij
#   90 akfkunl
#   90 auifuab
#   status 0
#   standard error: none
#   test.txt:
#   0 uimnksm
#   38 tkrrqij
#   90 akfkunl
#   90 auifuab
#   with arguments: the same lines and file
# The clock 24791 draws a first record of value 0, which fills the empty first node and must not
# be taken for one, and a sort in which the two values 90 change places; the planted file is
# longer than the run's.
source "$WHAT_IF_SOURCE/linked_list/grade/chainlist-run.bash"
source "$WHAT_IF_SOURCE/common/grade/demonstration.bash"
set_up "a test.txt of 12 lines planted before a run at the clock $clock"
for i in {1..12}; do echo "$i planted"; done >test.txt
demonstrated test.txt fixed-clock "$clock" chainlist
