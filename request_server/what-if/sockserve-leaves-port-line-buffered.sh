# what-if: the port line waits in the buffer when the listener forks
# program: sockserve
# reason: the port line is flushed before the first fork, or every connection process would write its own copy of it at its exit.
# guarded:
#   Socket port lines in the log: 1
#   Sent lines in the log: 3
# variant:
#   Socket port lines in the log: 3
#   Sent lines in the log: 3

source "$WHAT_IF_SOURCE/request_server/what-if/server.bash"
# A log in a file is written in blocks, so the variant's line waits in the listener's buffer, and
# a copy of it in each connection process's; the port comes from the kernel's table instead.
set_up "the log in a file, and three GET requests, each on a connection of its own"
sockserve >log 2>&1 &
server=$!
listening_port
for _ in 1 2 3; do
  get_page /dev/null
done
# A connection process writes its copy at its exit, after it has closed the connection.
await_connections
echo "Socket port lines in the log: $(grep -c '^Socket port' log)"
echo "Sent lines in the log: $(grep -c '^Sent' log)"
kill "$server"
