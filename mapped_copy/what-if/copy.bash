# Sourced by the experiments beside it: one copy into copy.txt and what came of it.

# copy_and_report SOURCE: copies SOURCE into copy.txt, stopped after 3 s (status 124), and prints
# the status, the size of copy.txt if it was made, and what mapcopy said.
copy_and_report() {
  timeout 3 mapcopy "$1" copy.txt >said 2>&1
  echo "status $?"
  if [ -e copy.txt ]; then
    echo "copy.txt: $(wc -c <copy.txt) bytes"
  else
    echo "copy.txt: not made"
  fi
  cat said
}

# copy_onto_tmpfs COMMAND...: runs COMMAND with a source of 256 KiB and a destination on a tmpfs of
# 64 KiB, mounted in a mount namespace of the body's own, and prints the status, the destination's
# size, the disk used and what the command said.
copy_onto_tmpfs() {
  yes abcdefg | head -c 256K >source
  mkdir disk
  cat >copy-onto-disk.sh <<'INSIDE'
mount -t tmpfs -o size=64k none disk || exit 1
"$@" source disk/copy >said 2>&1
echo "status $?"
echo "destination: $(stat -c %s disk/copy) bytes"
echo "disk used: $(df --output=used -k disk | tail -n 1 | tr -d ' ') KiB"
cat said
INSIDE
  unshare -rm bash copy-onto-disk.sh "$@"
}
