# what-if: the listener keeps its copy of each connection
# program: sockserve
# reason: the listener closes its copy of each connection, so that the peer sees the end when the connection process closes it.
# guarded:
#   The GET's reply: 17 bytes, status 0
#   Descriptors the listener gained: 0
# variant:
#   The GET's reply: 17 bytes, status 124
#   Descriptors the listener gained: 3
sockserve >log 2>&1 &
server=$!
for _ in {1..100}; do [ -s log ] && break; sleep 0.1; done
read -r _ _ port <log
descriptors=("/proc/$server/fd/"*)
before=${#descriptors[@]}
for _ in 1 2; do
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf hello >&3
    head -c 6 <&3 >/dev/null
    exec 3<&-
done
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /\n' >&3
# cat ends at the end of the stream, which comes once every copy of the connection is closed.
timeout 5 cat <&3 >reply
status=$?
exec 3<&-
echo "The GET's reply: $(wc -c <reply) bytes, status $status"
descriptors=("/proc/$server/fd/"*)
echo "Descriptors the listener gained: $((${#descriptors[@]} - before))"
kill "$server"
