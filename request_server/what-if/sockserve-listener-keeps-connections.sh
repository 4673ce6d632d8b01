# what-if: the listener keeps its copy of each connection
# program: sockserve
# takes: 5 s
# reason: the listener closes its copy of each connection, so that the peer sees the end when the connection process closes it.
# guarded:
#   The GET's reply: 17 bytes, status 0
#   Descriptors the listener gained: 0
# variant:
#   The GET's reply: 17 bytes, status 124
#   Descriptors the listener gained: 3

source "$WHAT_IF_SOURCE/request_server/what-if/server.bash"
set_up "two connections opened and closed, then a GET request"
start_server log
descriptors=("/proc/$server/fd/"*)
before=${#descriptors[@]}
for _ in 1 2; do
  say_hello >/dev/null
  exec 3<&-
done
# The reply ends at the end of the stream, which comes once every copy of the connection is closed.
get_page reply
status=$?
echo "The GET's reply: $(wc -c <reply) bytes, status $status"
descriptors=("/proc/$server/fd/"*)
echo "Descriptors the listener gained: $((${#descriptors[@]} - before))"
kill "$server"
