# case: sockserve answers each other message with Answer on one connection until the peer closes
# program: sockserve
# expected:
#   hello: Answer
#   get: Answer
#   GE: Answer
#   T: Answer
#   a zero byte and abc: Answer
#   two lines: Answer
#   log:
#     -[5]
#     [hello]
#     Sent [6]
#     -[3]
#     [get]
#     Sent [6]
#     -[2]
#     [GE]
#     Sent [6]
#     -[1]
#     [T]
#     Sent [6]
#     -[4]
#     []
#     Sent [6]
#     -[12]
#     [hello
#     world
#     ]
#     Sent [6]
#     -[0]
#     Connection finished
# Each message is sent only after the reply to the one before has come, so that each is one read
# of the server's: GE and T are two messages.

# shellcheck source=/dev/null # server.bash is checked on its own
source "$WHAT_IF_SOURCE/request_server/grade/server.bash"
set_up "a server, and one connection with six messages that do not begin with GET"
read -r listener port < <(serve log errors)
exec 3<>"/dev/tcp/127.0.0.1/$port"
echo "hello: $(answer 3 hello)"
echo "get: $(answer 3 get)"
echo "GE: $(answer 3 GE)"
echo "T: $(answer 3 T)"
echo "a zero byte and abc: $(answer 3 '\0abc')"
echo "two lines: $(answer 3 'hello\nworld\n')"
exec 3<&-
await log 'Connection finished'
echo "log:"
log_since log 0 | sed 's/^/  /'
kill "$listener"
