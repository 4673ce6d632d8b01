# what-if: the listening socket is bound without SO_REUSEADDR
# program: sockserve
# reason: SO_REUSEADDR lets a new listener bind the port while a closed connection on it still waits in TIME_WAIT.
# guarded:
#   Connections in TIME_WAIT on the port: 1
#   Socket port <port>
# variant:
#   Connections in TIME_WAIT on the port: 1
#   binding stream socket: Address already in use

source "$WHAT_IF_SOURCE/request_server/what-if/server.bash"
set_up "a connection left in TIME_WAIT by a listener killed, then a listener on the same port"
start_server first
# The server's side closes first, so it waits in TIME_WAIT for a minute once the client closes too.
get_page /dev/null
kill "$server"
wait "$server"
for _ in {1..50}; do
  # A line of /proc/net/tcp per socket: its local address and port in hex, then its state, 06
  # for TIME_WAIT.
  waiting=$(grep -c "^ *[0-9]*: [0-9A-F]*:$(printf %04X "$port") [0-9A-F:]* 06 " /proc/net/tcp)
  [ "$waiting" != 0 ] && break
  sleep 0.1
done
echo "Connections in TIME_WAIT on the port: $waiting"
start_again second
