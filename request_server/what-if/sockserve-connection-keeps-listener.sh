# what-if: each connection process keeps its copy of the listening socket
# program: sockserve
# reason: held by a connection process, the listening socket would keep the port bound after the listener goes.
# guarded:
#   A new connection after the listener's kill: refused
#   Socket port <port>
# variant:
#   A new connection after the listener's kill: accepted
#   binding stream socket: Address already in use
sockserve >first 2>&1 &
server=$!
for _ in {1..100}; do [ -s first ] && break; sleep 0.1; done
read -r _ _ port <first
# This connection's process waits for a next message until the client closes.
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf hello >&3
head -c 6 <&3 >/dev/null
kill "$server"
wait "$server"
if (exec 4<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "A new connection after the listener's kill: accepted"
else
    echo "A new connection after the listener's kill: refused"
fi
sockserve "$port" >second 2>&1 &
again=$!
for _ in {1..100}; do [ -s second ] && break; sleep 0.1; done
sed "s/$port/<port>/" second
kill "$again" 2>/dev/null
exec 3<&-
