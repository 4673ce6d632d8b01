# case: sockserve started with standard input and output closed sends its peer the replies alone
# program: sockserve
# expected:
#   hello: Answer
#   GET: the status header and the first 22 bytes of index.html, then the end
# With descriptors 0 and 1 closed, the listening socket and the connection would take their
# numbers, and the log lines written to descriptor 1 would go to the peer.

# shellcheck source=/dev/null # server.bash is checked on its own
source "$WHAT_IF_SOURCE/request_server/grade/server.bash"
set_up "a server started with its standard input and output closed"
printf 'Hello from index.html\n' >index.html
sockserve <&- >&- 2>errors &
read -r listener port < <(find_listener "$!")
exec 3<>"/dev/tcp/127.0.0.1/$port"
echo "hello: $(answer 3 hello)"
echo "GET: $(reply_to_get 3 index.html)"
exec 3<&-
kill "$listener"
