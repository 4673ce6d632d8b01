# case: mapcopy copies the source onto a new, a shorter or a longer file, whose tail it keeps
# program: mapcopy
# expected:
#   mapcopy small new-small:
#     status 0
#     standard output: nothing
#     standard error: nothing
#     new-small: 10000 bytes, the source's
#   mapcopy small shorter:
#     status 0
#     standard output: nothing
#     standard error: nothing
#     shorter: 10000 bytes, the source's
#   mapcopy small longer:
#     status 0
#     standard output: nothing
#     standard error: nothing
#     longer: 20000 bytes, the source's 10000, then 10000 of its own
#   mapcopy large new-large:
#     status 0
#     standard output: nothing
#     standard error: nothing
#     new-large: 3145729 bytes, the source's
#   mapcopy one word:
#     status 0
#     standard output: nothing
#     standard error: nothing
#     word: 4 bytes, the source's 1, then 3 of its own
# Each source holds every byte value, zero and line feed among them; the longer destination's tail
# beyond the source must stay as it was.

# shellcheck source=/dev/null # copy.bash is checked on its own
source "$WHAT_IF_SOURCE/mapped_copy/grade/copy.bash"
set_up "sources of 1, 10000 and 3145729 bytes, copied onto new, shorter and longer files"
make_source small 10000
make_source large 3145729
make_source one 1
printf '%0100d' 0 | tr 0 X >shorter
printf '%020000d' 0 | tr 0 Y >longer
printf word >word
for row in 'small new' 'small shorter' 'small longer' 'large new' 'one word'; do
  read -r source destination <<<"$row"
  [ "$destination" = new ] && destination=new-$source
  cp -p "$destination" old 2>/dev/null || rm -f old
  echo "mapcopy $source $destination:"
  show_run mapcopy "$source" "$destination"
  show_copy "$source" "$destination" old
done
