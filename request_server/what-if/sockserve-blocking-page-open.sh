# what-if: index.html is opened without O_NONBLOCK
# program: sockserve
# reason: index.html is opened without blocking, since a FIFO in its place would hold the open for ever.
# guarded:
#   The GET's reply: 17 bytes, status 0
#   Sent lines in the log: 1
# variant:
#   The GET's reply: 0 bytes, status 124
#   Sent lines in the log: 0
mkfifo index.html
sockserve >log 2>&1 &
server=$!
for _ in {1..100}; do [ -s log ] && break; sleep 0.1; done
read -r _ _ port <log
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /\n' >&3
timeout 5 cat <&3 >reply
status=$?
exec 3<&-
echo "The GET's reply: $(wc -c <reply) bytes, status $status"
echo "Sent lines in the log: $(grep -c '^Sent' log)"
# A writer's open, even one closed at once, ends the wait of an open for reading: a connection
# process still waiting there then sends the header and ends.
exec 4<>index.html 4<&-
kill "$server"
