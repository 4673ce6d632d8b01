# what-if: index.html is opened without O_NONBLOCK
# program: sockserve
# takes: 5 s
# reason: index.html is opened without blocking, since a FIFO in its place would hold the open for ever.
# guarded:
#   The GET's reply: 17 bytes, status 0
#   Sent lines in the log: 1
# variant:
#   The GET's reply: 0 bytes, status 124
#   Sent lines in the log: 0

source "$WHAT_IF_SOURCE/request_server/what-if/server.bash"
set_up "a FIFO as index.html, which no process writes"
mkfifo index.html
start_server log
get_page reply
status=$?
echo "The GET's reply: $(wc -c <reply) bytes, status $status"
echo "Sent lines in the log: $(grep -c '^Sent' log)"
# A writer's open, even one closed at once, ends the wait of an open for reading: a connection
# process still waiting there then sends the header and ends.
exec 4<>index.html 4<&-
kill "$server"
