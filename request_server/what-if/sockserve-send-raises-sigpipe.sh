# what-if: a send to a reset peer raises SIGPIPE
# program: sockserve
# reason: the connection process inherits the listener's ignored SIGPIPE, so a send to a reset peer fails with EPIPE and is logged whether it asks for MSG_NOSIGNAL or not.
# guarded:
#   First byte of the answer: A
#   Log after the reset: -[-1] [] Sent [-1]
# variant: no difference
source "$WHAT_IF_SOURCE/request_server/what-if/server.bash"
set_up "a client that reads one byte of the answer to hello and closes, resetting the connection"
start_server log
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf hello >&3
# Closed with the rest of the answer unread, the client's side resets the connection: the
# connection process's next read fails, and its answer to that goes to a reset peer.
reply=$(timeout 5 head -c 1 <&3)
exec 3<&-
for _ in {1..50}; do
  grep -q '^Sent \[-1\]' log && break
  sleep 0.1
done
echo "First byte of the answer: $reply"
echo "Log after the reset: $(grep -v '^reading' log | sed -n '/^-\[-1\]/,$p' | paste -s -d ' ')"
kill "$server"
