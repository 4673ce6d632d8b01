# what-if: each connection process keeps its copy of the listening socket
# program: sockserve
# reason: held by a connection process, the listening socket would keep the port bound after the listener goes.
# guarded:
#   A new connection after the listener's kill: refused
#   Socket port <port>
# variant:
#   A new connection after the listener's kill: accepted
#   binding stream socket: Address already in use

source "$WHAT_IF_SOURCE/request_server/what-if/server.bash"
set_up "a connection left open while its listener is killed, then a listener on the same port"
start_server first
# This connection's process waits for a next message until the client closes.
say_hello >/dev/null
kill "$server"
wait "$server"
if (exec 4<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "A new connection after the listener's kill: accepted"
else
  echo "A new connection after the listener's kill: refused"
fi
start_again second
exec 3<&-
