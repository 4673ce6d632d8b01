# case: dirdump prints each entry of a folder as read: inode, name byte for byte, type and length
# program: dirdump
# needs: unshare
# expected:
#   dirdump d other:
#   <inode> - ^AM-^? [8] 24
#   <inode> - . [4] 24
#   <inode> - .. [4] 24
#   <inode> - apple [8] 32
#   <inode> - folder [4] 32
#   <inode> - link [10] 24
#   <inode> - pipe [1] 24
#   <inode> - two^Iwords [8] 32
#   <inode> - xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx [8] 88
#   order: as the folder is read
#   status 0
#   dirdump empty:
#   <inode> - . [4] 24
#   <inode> - .. [4] 24
#   status 0
# A tmpfs, which tells every entry's type, in a mount namespace of the body's own; each inode
# number is checked against the entry's own before it turns into <inode>, and the lines are sorted
# by name, since the file system's order is its own. A record is 19 bytes before the name and
# the name's terminating zero after it, rounded up to 8 bytes.
set_up "a tmpfs holding a folder of a file, a folder, a link, a FIFO and three odd names"
# dumped DIR ARGUMENT...: dirdump's lines for DIR, each inode number that is the entry's own
# shown as <inode>, sorted, with unprintable bytes shown by cat; then whether the names come in
# the order that ls reads them, and the status.
dumped() {
  local dir=$1 line inode rest status
  shift
  dirdump "$@" >out.txt
  status=$?
  while IFS= read -r line; do
    inode=${line%% - *}
    rest=${line#* - }
    if [ "$inode" = "$(stat -c %i -- "$dir/${rest% \[*}" 2>/dev/null)" ]; then
      line="<inode> - $rest"
    fi
    printf '%s\n' "$line"
  done <out.txt | sort | cat -vT
  if [ "$dir" = d ]; then
    if cmp -s <(sed 's/^[0-9]* - //; s/ \[[0-9]*\] [0-9]*$//' out.txt) <(ls -f d); then
      echo "order: as the folder is read"
    else
      echo "order: not the folder's own"
    fi
  fi
  echo "status $status"
}
# inside: makes the folders on a new tmpfs and dumps them.
inside() {
  mount -t tmpfs none disk && cd disk || return
  mkdir d empty
  touch d/apple $'d/two\twords' $'d/\001\377' "d/$(printf 'x%.0s' {1..64})"
  mkdir d/folder
  ln -s apple d/link
  mkfifo d/pipe
  echo "dirdump d other:"
  dumped d d other
  echo "dirdump empty:"
  dumped empty empty
}
mkdir disk
unshare -rm bash -c "$(declare -f dumped inside); inside"
