# Sourced by the cases beside it: files to copy, and what a copy made of them.

# make_source FILE SIZE: writes SIZE bytes into FILE, every byte value from 0 to 255 in turn, so
# that a copy that stops at a zero byte or a line end shows.
make_source() {
  local byte escape
  for byte in {0..255}; do
    printf -v escape '\\%03o' "$byte"
    # shellcheck disable=SC2059 # the format is the byte
    printf "$escape"
  done >bytes
  while [ "$(wc -c <bytes)" -lt "$2" ]; do
    cat bytes bytes >twice
    mv twice bytes
  done
  head -c "$2" bytes >"$1"
}

# show_run COMMAND...: runs COMMAND, stopped after 10 s, and prints how it ended (a status from 1 to
# 123 as not 0) and whether it wrote on each stream: what a refusal says is the program's own.
show_run() {
  local status
  timeout 10 "$@" >out.txt 2>err.txt
  status=$?
  # Above 123 are timeout's own statuses and a signal's end, such as 139 for a crash.
  case $status in
    0 | 12[4-9] | 1[3-9]? | 2??) echo "  status $status" ;;
    *) echo "  status: not 0" ;;
  esac
  [ -s out.txt ] && echo "  standard output: some lines" || echo "  standard output: nothing"
  [ -s err.txt ] && echo "  standard error: some lines" || echo "  standard error: nothing"
}

# show_copy SOURCE COPY OLD: says what COPY holds after a copy of SOURCE onto it, whose bytes before
# were OLD's (a missing file for a new one).
show_copy() {
  local size length
  size=$(wc -c <"$1")
  length=$(wc -c <"$2")
  if cmp -s "$2" <(cat "$1"; tail -c +"$((size + 1))" "$3" 2>/dev/null); then
    if [ "$length" = "$size" ]; then
      echo "  $2: $length bytes, the source's"
    else
      echo "  $2: $length bytes, the source's $size, then $((length - size)) of its own"
    fi
  else
    echo "  $2: $length bytes, other than the source's and its own"
  fi
}

# show_kept FILE OLD: says whether FILE still begins with the bytes of OLD, so that a failed copy
# lost or overwrote none of them.
show_kept() {
  if cmp -s "$1" "$2"; then
    echo "  $1: unchanged"
  elif cmp -s "$2" <(head -c "$(wc -c <"$2")" "$1"); then
    echo "  $1: its old bytes kept"
  else
    echo "  $1: old bytes lost or overwritten"
  fi
}
