# case: the case runs in a new empty folder with its own program alone, never the project's others
# program: nodestack
# expected:
#   folder: <folder>
#   files: 0
#
#   found: nodestack
#   slotstack: not found
# The folder is shown as a placeholder on both sides; the lone hash is an empty line.
echo "folder: $PWD"
echo "files: $(find . -mindepth 1 | wc -l)"
echo
echo "found: $(ls "$WHAT_IF_BIN")"
if command -v slotstack >/dev/null; then echo "slotstack: found"; else echo "slotstack: not found"; fi
