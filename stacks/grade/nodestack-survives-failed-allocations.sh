# case: nodestack is not ended by a signal when one or every node allocation of its run fails
# program: nodestack
# expected:
#   malloc 1: no crash
#   malloc 3: no crash
#   every malloc: no crash
# What push does without a node is the implementer's to choose, so only the end is judged; with
# every push failing, a run that goes on pops and peeks an empty stack. The second malloc is the
# experiment nodestack-trusts-malloc's.
set_up "one run per failing malloc, and one in which every malloc fails"
# judged STATUS: above 123 are a signal's end, a crash, and fail-call's 125 for a use that never
# came.
judged() {
  if [ "$1" -le 123 ]; then echo "no crash"; else echo "status $1"; fi
}
# The braces keep the shell's own report of a crash off standard error.
for use in 1 3; do
  { fail-call malloc "$use" nodestack >/dev/null 2>&1; } 2>/dev/null
  echo "malloc $use: $(judged $?)"
done
{ fail-call --times 0 malloc 1 nodestack >/dev/null 2>&1; } 2>/dev/null
echo "every malloc: $(judged $?)"
