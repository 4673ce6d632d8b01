# case: sockserve logs a failed read as -[-1] and empty brackets, answers it and ends the connection
# program: sockserve
# expected:
#   reply: Answer, then the end
#   log:
#     -[-1]
#     []
#     Sent [6]
#   standard error: reading stream message: Connection reset by peer
# fail-call fails the first read of each connection process, since the listener reads nothing
# itself; the peer sends nothing, so that nothing is left unread when the connection ends.

# shellcheck source=/dev/null # server.bash is checked on its own
source "$WHAT_IF_SOURCE/request_server/grade/server.bash"
set_up "a server whose connection processes' first read fails with ECONNRESET"
read -r listener port < <(serve log errors fail-call --errno ECONNRESET read 1)
exec 3<>"/dev/tcp/127.0.0.1/$port"
timeout 5 cat <&3 >reply 2>/dev/null
[ "$?" = 124 ] && ending=", and no end within 5 s" || ending=", then the end"
echo "reply: $(cat reply)$ending"
exec 3<&-
await log 'Sent [6]'
echo "log:"
log_since log 0 | sed 's/^/  /'
echo "standard error: $(cat errors)"
kill "$listener"
