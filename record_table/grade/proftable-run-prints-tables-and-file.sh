# case: proftable prints its tables drawn from the clock and leaves their records in professions.txt
# program: proftable
# expected:
#   Perviy massiv:
#   count:   3; name: kfdaagv
#   count:   2; name: lgdwqke
#   count:   2; name: nymdtae
#   count:   1; name: ggeoafr
#
#   Vtoroi massiv:
#   count:   1; name: kwmmdix
#   count:   1; name: odnhpru
#   count:   2; name: shinind
#   count:   1; name: thhtmyg
#
#   Perviy massiv posle sort:
#   count:   1; name: ggeoafr
#   count:   2; name: nymdtae
#   count:   2; name: lgdwqke
#   count:   3; name: kfdaagv
#
#   Vtoroi massiv posle sort:
#   count:   1; name: kwmmdix
#   count:   1; name: odnhpru
#   count:   1; name: thhtmyg
#   count:   2; name: shinind
#
#   Peoples net
#
#   Element in perviy massiv: count:  2; name: lgdwqke
#   Element in vtoroi massiv: count:  1; name: odnhpru
#
#   Number of para : 3
#
#   Number of lines in professions.txt is 8
#
#   TTretiy massiv is:
#   count:   1; name: ggeoafr
#   count:   1; name: kwmmdix
#   count:   1; name: odnhpru
#   count:   1; name: thhtmyg
#   count:   2; name: lgdwqke
#   count:   2; name: nymdtae
#   count:   2; name: shinind
#   count:   3; name: kfdaagv
#   status 0
#   standard error: none
#   professions.txt:
#   1 ggeoafr
#   2 nymdtae
#   2 lgdwqke
#   3 kfdaagv
#   1 kwmmdix
#   1 odnhpru
#   1 thhtmyg
#   2 shinind
#   with arguments: the same lines and file
# At the clock 492 equal counts change places in the first and the third table's sort, where a
# sort that remembers the smallest count or keeps equal ones in order would leave other orders;
# the number of pairs is neither 0 nor 4, and the planted file is longer than the run's.
source "$WHAT_IF_SOURCE/record_table/grade/proftable-run.bash"
source "$WHAT_IF_SOURCE/common/grade/demonstration.bash"
set_up "a professions.txt of 12 lines planted before a run at the clock $clock"
for i in {1..12}; do echo "$i planted"; done >professions.txt
demonstrated professions.txt fixed-clock "$clock" proftable
