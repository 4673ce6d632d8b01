# case: recordwatch sends 16 bytes for any argument: its lifetime, 7 bytes, the argument's address
# program: recordwatch
# expected:
#   argument hi: status 0
#   child 0: 16 items: the lifetime, 7 bytes, the address of the argument
#   child 1: 16 items: the lifetime, 7 bytes, the address of the argument
#   child 2: 16 items: the lifetime, 7 bytes, the address of the argument
#   child 3: 16 items: the lifetime, 7 bytes, the address of the argument
#   empty argument: status 0
#   child 0: 16 items: the lifetime, 7 bytes, the address of the argument
#   child 1: 16 items: the lifetime, 7 bytes, the address of the argument
#   child 2: 16 items: the lifetime, 7 bytes, the address of the argument
#   child 3: 16 items: the lifetime, 7 bytes, the address of the argument
#   argument of 100000 letters a: status 0
#   child 0: 16 items: the lifetime, 7 bytes, the address of the argument
#   child 1: 16 items: the lifetime, 7 bytes, the address of the argument
#   child 2: 16 items: the lifetime, 7 bytes, the address of the argument
#   child 3: 16 items: the lifetime, 7 bytes, the address of the argument
# The lifetimes are 0, 1, 1 and 0 s, so the parent runs long enough to be looked at: its argument
# 1 lies right after argument 0 at the start of its arguments, which /proc tells. Every item must
# have the form of a signed byte: a blank and a digit, two digits, or FFFFFF and two.

# shellcheck source=/dev/null # watch.bash is checked on its own
source "$WHAT_IF_SOURCE/pipe_watchers/grade/watch.bash"

# address_items PID: the eight items, lowest first, that the address of argument 1 of process PID
# prints as.
address_items() {
  local stat fields first address i byte
  stat=$(<"/proc/$1/stat")
  read -r -a fields <<<"${stat##*) }"
  IFS= read -r -d '' first <"/proc/$1/cmdline"
  # The field after the name that /proc counts as 48th: where the arguments start.
  address=$((fields[45] + ${#first} + 1))
  for ((i = 0; i < 8; i++)); do
    byte=$(((address >> (8 * i)) & 255))
    if ((byte < 128)); then printf '[%2X]' "$byte"; else printf '[FFFFFF%X]' "$byte"; fi
  done
}

# show_record CHILD ITEMS ADDRESS: says whether the items of CHILD are its lifetime, seven bytes
# and ADDRESS, or shows them.
show_record() {
  local life items=() form='^\[( [0-9A-F]|[1-7][0-9A-F]|FFFFFF[89A-F][0-9A-F])\]$' item=''
  life=$(sed -n "s/^child $1 life time is //p" out.txt)
  mapfile -t items < <(grep -o '\[[^]]*\]' <<<"$2")
  for item in "${items[@]:1:7}"; do
    [[ $item =~ $form ]] || break
  done
  if [ "${#items[@]}" = 16 ] && [ "${items[0]}" = "[ $life]" ] && [[ $item =~ $form ]] &&
    [ "$(printf %s "${items[@]:8}")" = "$3" ]; then
    echo "child $1: 16 items: the lifetime, 7 bytes, the address of the argument"
  else
    echo "child $1: lifetime $life, ${#items[@]} items: $2 (the address: $3)"
  fi
}

set_up "runs under the clock 3470 with the argument hi, an empty one and a long one"
long=$(printf '%0100000d' 0 | tr 0 a)
for label in 'argument hi' 'empty argument' 'argument of 100000 letters a'; do
  case $label in
    *hi) argument=hi ;;
    empty*) argument= ;;
    *) argument=$long ;;
  esac
  # Emptied first, so that the wait below never sees the run before.
  : >out.txt
  fixed-clock 3470 recordwatch "$argument" >>out.txt 2>&1 &
  parent=$!
  for _ in {1..50}; do
    grep -q '^Opened' out.txt && break
    sleep 0.1
  done
  address=$(address_items "$parent")
  wait "$parent"
  echo "$label: status $?"
  items_by_child out.txt | while read -r _ child items; do
    show_record "${child%:}" "$items" "$address"
  done
done
