# Sourced by the cases beside it: a server started in the background, found by the socket that it
# listens on, and exchanges with it through bash's /dev/tcp.

# find_listener PID: waits up to 10 s for PID or a process that it started to listen on a TCP
# socket, and prints that process and the port. The port line is not waited for, since a server
# may leave it in its buffer.
find_listener() {
  local pids=("$1") round pid fd link inodes children line fields
  for round in {1..100}; do
    inodes=()
    for pid in "${pids[@]}"; do
      for fd in "/proc/$pid/fd/"*; do
        link=$(readlink "$fd" 2>/dev/null) || continue
        [[ $link == socket:* ]] && inodes+=("${link//[^0-9]/} $pid")
      done
      # The list ends without a line feed, so read tells the end of the file however it goes.
      children=()
      read -r -a children 2>/dev/null <"/proc/$pid/task/$pid/children"
      pids+=("${children[@]}")
    done
    # A line per socket: its local address and port in hexadecimal, its state (0A for listening)
    # and, as the tenth field, its inode.
    while read -r -a fields; do
      [ "${fields[3]}" = 0A ] || continue
      for line in "${inodes[@]}"; do
        if [ "${line% *}" = "${fields[9]}" ]; then
          echo "${line#* } $((16#${fields[1]#*:}))"
          return 0
        fi
      done
    done < <(tail -n +2 /proc/net/tcp)
    [ "$round" = 100 ] || sleep 0.1
    mapfile -t pids < <(printf '%s\n' "${pids[@]}" | sort -u)
  done
  return 1
}

# serve LOG ERRORS [WRAPPER...]: starts sockserve, under WRAPPER if given, with its standard output
# in LOG and its standard error in ERRORS, and prints its listener and port.
serve() {
  local log=$1 errors=$2
  shift 2
  "$@" sockserve >"$log" 2>"$errors" &
  find_listener "$!"
}

# log_since LOG LINE: prints the lines of LOG after its first LINE lines, without the port line
# (which a connection process may write again when it inherits it unflushed), with a carriage
# return shown as ^M and a line of more than 80 characters shown by its start and its length.
log_since() {
  tail -n +"$(($2 + 1))" "$1" | grep -v '^Socket port ' | cat -v |
    awk '{ print (length($0) > 80 ? substr($0, 1, 20) "... (" length($0) " characters)" : $0) }'
}

# await LOG LINE: waits up to 5 s for LOG to hold LINE.
await() {
  local _
  for _ in {1..50}; do
    grep -qxF "$2" "$1" && return 0
    sleep 0.1
  done
  return 1
}

# answer FD TEXT: sends TEXT (a printf format) on the connection FD in one write and prints the 6
# bytes that come back within 5 s, a line feed shown as \n.
answer() {
  local reply=
  # The format is the message, so that it can hold a zero byte; bash's printf would write each line
  # apart.
  # shellcheck disable=SC2059
  printf "$2" >message
  cat message >&"$1"
  IFS= read -r -d '' -N 6 -t 5 -u "$1" reply
  reply=${reply//$'\n'/\\n}
  echo "${reply:-nothing}"
}

# reply_to_get FD PAGE: sends "GET /" on the connection FD and prints what comes back until the
# connection ends (or 5 s pass), judged against the status header and the start of PAGE.
reply_to_get() {
  printf 'GET /\n' >&"$1"
  timeout 5 cat <&"$1" >reply 2>/dev/null
  judge_reply $? "$2"
}

# judge_reply STATUS PAGE: says whether the file reply holds the status header and the start of
# PAGE (at most 1006 bytes, up to its first zero byte), and whether it ended (STATUS not 124).
judge_reply() {
  local start=
  [ -f "$2" ] && IFS= read -r -d '' start < <(head -c 1006 "$2")
  if cmp -s reply <(printf 'HTTP/1.1 200 OK\n\n%s' "$start"); then
    [ -z "$start" ] && echo -n "the status header alone" ||
      echo -n "the status header and the first ${#start} bytes of $2"
  else
    echo -n "$(wc -c <reply) other bytes"
  fi
  [ "$1" = 124 ] && echo ", and no end within 5 s" || echo ", then the end"
}
