# Sourced by the experiments beside it: a server started in the background and a page asked of it.

# start_server LOG [PORT]: starts sockserve (on PORT, or on one of its own choosing) with both its
# outputs in LOG and waits for its first line; sets server to its pid and port to the port it took.
start_server() {
  sockserve ${2:+"$2"} >"$1" 2>&1 &
  server=$!
  for _ in {1..100}; do
    [ -s "$1" ] && break
    sleep 0.1
  done
  if [ $# -gt 1 ]; then
    port=$2
  else
    read -r _ _ port <"$1"
  fi
}

# listening_port: sets port to the port on which the server listens, for a server whose log does
# not tell it, from the kernel's table of TCP sockets: each line of /proc/net/tcp holds a socket's
# local address and port in hex, its state (0A for listening) and its inode, which the link of the
# server's descriptor names.
listening_port() {
  local link inode hex
  for _ in {1..100}; do
    for link in "/proc/$server/fd/"*; do
      inode=$(readlink "$link")
      [[ $inode == socket:* ]] || continue
      inode=${inode#socket:[}
      hex=$(awk -v inode="${inode%]}" \
        '$4 == "0A" && $10 == inode { sub(/.*:/, "", $2); print $2 }' /proc/net/tcp)
      if [ -n "$hex" ]; then
        port=$((16#$hex))
        return 0
      fi
    done
    sleep 0.1
  done
  return 1
}

# get_page FILE: sends "GET /" on a new connection to port and writes the reply into FILE; ends
# with timeout's status, 124 when the reply has not ended within 5 s.
get_page() {
  local status
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /\n' >&3
  timeout 5 cat <&3 >"$1"
  status=$?
  exec 3<&-
  return "$status"
}

# say_hello: opens descriptor 3 on a new connection to port, sends "hello" and prints the answer;
# ends with timeout's status, 124 when the 6 bytes of the answer have not come within 5 s.
say_hello() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf hello >&3
  timeout 5 head -c 6 <&3
}

# start_again LOG: starts another sockserve on the port of the one before, prints its first line
# with the port shown as <port>, and ends it if it runs.
start_again() {
  start_server "$1" "$port"
  sed "s/$port/<port>/" "$1"
  kill "$server" 2>/dev/null
}

# connection_states: the state of each process whose parent is the server, one letter a line
# (Z for a zombie).
connection_states() {
  local stat line
  local -a fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    read -r -a fields <<<"${line##*) }"
    [ "${fields[1]}" = "$server" ] && echo "${fields[0]}"
  done
}

# await_connections: waits until no connection process of the server still runs (each is gone, or
# a zombie).
await_connections() {
  for _ in {1..100}; do
    [ "$(connection_states | grep -vc '^Z$')" = 0 ] && break
    sleep 0.1
  done
}
