# case: mapcopy copies an empty source without a crash, leaving the destination's bytes as they were
# program: mapcopy
# expected:
#   mapcopy empty word:
#     ended by itself: yes
#     word: unchanged
#   mapcopy empty new:
#     ended by itself: yes
#     new: empty or not made
# How an empty source is copied is the program's own, refused or not; what matters is that an
# existing destination keeps every byte and a new one is not given a byte that the source lacks.

set_up "an empty source copied onto a file of 4 bytes and onto a new file"
ulimit -c 0
: >empty
printf word >word
cp word word.old
for destination in word new; do
  timeout 10 mapcopy empty "$destination" >/dev/null 2>&1
  status=$?
  echo "mapcopy empty $destination:"
  [ "$status" -lt 124 ] && echo "  ended by itself: yes" || echo "  ended by itself: no, $status"
  if [ "$destination" = word ]; then
    cmp -s word word.old && echo "  word: unchanged" || echo "  word: $(od -An -c word)"
  elif [ -s new ]; then
    echo "  new: $(wc -c <new) bytes"
  else
    echo "  new: empty or not made"
  fi
done
