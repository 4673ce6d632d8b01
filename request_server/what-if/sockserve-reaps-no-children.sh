# what-if: the listener leaves SIGCHLD at its default
# program: sockserve
# reason: with SIGCHLD ignored, the kernel discards ended connection processes, so that no zombie is left.
# guarded:
#   Replies: 3
#   Zombies: 0
# variant:
#   Replies: 3
#   Zombies: 3

source "$WHAT_IF_SOURCE/request_server/what-if/server.bash"
set_up "three GET requests, each on a connection of its own"
start_server log
replies=0
for _ in 1 2 3; do
  # The reply ends when its connection process closes the connection, just before it ends.
  get_page reply
  [[ $(<reply) == 'HTTP/1.1 200 OK' ]] && replies=$((replies + 1))
done
await_connections
echo "Replies: $replies"
echo "Zombies: $(connection_states | grep -c '^Z$')"
kill "$server"
