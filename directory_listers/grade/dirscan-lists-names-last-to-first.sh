# case: dirscan lists every name of a folder, the working one by default, from last to first by byte
# program: dirscan
# expected:
#   M-CM-)tM-CM-)
#   link
#   folder
#   cherry
#   apple
#   a
#   Z
#   Banana
#   42
#   .hidden
#   ..
#   .
#   -dash
#   +note
#    blank
#   ^Actl
#   status 0
#   dirscan empty other:
#   ..
#   .
#   status 0
# Bytes compare unsigned, so the two bytes of an accented letter come after every letter, and a
# blank, a control character or a mark below the full stop before "."; cat -v shows them.
set_up "a folder of names that begin with marks, digits, capitals, small and accented letters"
mkdir names empty
cd names || exit
touch apple Banana cherry 42 .hidden +note ' blank' ./-dash $'\001ctl' a Z $'\303\251t\303\251'
mkdir folder
ln -s apple link
dirscan | cat -v
echo "status ${PIPESTATUS[0]}"
cd ..
echo "dirscan empty other:"
dirscan empty other
echo "status $?"
