heading "sockserve: a forking TCP server, one process per connection"
look_for "\"Answer\" to hello, the header and index.html to GET, then the log: what each connection process read and sent"
trace_calls socket,bind,listen,accept,accept4,clone,clone3,fork,openat,read,sendto,close SIGTERM \
  "the listener binds, listens and accepts; clone is the fork that hands each connection to a child, which reads and sends; the tour's SIGTERM kills the listener"
printf '<p>Hello from index.html</p>\n' >index.html
printf '$ sockserve >server.log 2>&1 &\n'
trace_prefix sockserve
# shellcheck disable=SC2154 # the tour's tracer
"${tracer[@]}" sockserve >server.log 2>&1 &
started=$!
server=$(traced_pid "$started" sockserve)
# The server never ends by itself: this stop ends it, and the tour does when the stop is cut short.
note_server "$started" "$server"

# Waits up to five seconds for the log to hold TEXT on COUNT lines (one by default).
wait_for_log() {
  for _ in $(seq 50); do
    [ "$(grep -cF -- "$1" server.log)" -ge "${2:-1}" ] && return 0
    sleep 0.1
  done
  stop_fails "no \"$1\" in sockserve's log after five seconds"
  return 1
}

if wait_for_log "Socket port"; then
  port=$(sed -n 's/^Socket port //p' server.log)

  printf '\n# one connection: send "hello", read the 6-byte reply, close\n'
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'hello' >&3
  answer=
  IFS= read -r -N 6 -t 5 answer <&3
  exec 3<&-
  printf 'sent:     hello\nreceived: %s\n' "$answer"
  wait_for_log "Connection finished"

  printf '\n# another connection: send a GET request, read until the server closes\n'
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  # One line, which bash writes in one piece: of a request of several lines the server could read
  # only the first before it answers and closes, and the line left unread resets the connection.
  printf 'GET /\n' >&3
  reply=$(timeout 5 cat <&3)
  exec 3<&-
  printf 'sent:     GET /\\n\nreceived:\n%s\n' "$reply"
  wait_for_log "Sent [" 2

  printf '\n$ cat server.log\n'
  cat server.log
fi
printf '$ kill %%1\n'
kill "$server" 2>/dev/null
wait "$started" 2>/dev/null
status=$?
servers_ended
# Ended by the tour's SIGTERM, as it should be, the server's status is 128 + 15.
[ "$status" -eq 143 ] || stop_fails "sockserve $(ending "$status") before the tour ended it"
print_trace
