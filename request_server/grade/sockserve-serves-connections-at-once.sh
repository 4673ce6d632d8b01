# case: sockserve serves a second connection while the first is open, and goes on accepting
# program: sockserve
# expected:
#   first connection, hello: Answer
#   second connection while the first is open, hello: Answer
#   first connection again, hello: Answer
#   second connection, GET: the status header and the first 22 bytes of index.html, then the end
#   first connection, GET: the status header and the first 22 bytes of index.html, then the end
#   30 more connections, each with a GET: 30 replies whole
#   listener: running
# The first connection waits open while the second is served; then 30 more come one after another.

# shellcheck source=/dev/null # server.bash is checked on its own
source "$WHAT_IF_SOURCE/request_server/grade/server.bash"
set_up "a server, two connections open at once, then 30 more one after another"
printf 'Hello from index.html\n' >index.html
read -r listener port < <(serve log errors)
exec 3<>"/dev/tcp/127.0.0.1/$port"
echo "first connection, hello: $(answer 3 hello)"
exec 4<>"/dev/tcp/127.0.0.1/$port"
echo "second connection while the first is open, hello: $(answer 4 hello)"
echo "first connection again, hello: $(answer 3 hello)"
echo "second connection, GET: $(reply_to_get 4 index.html)"
exec 4<&-
echo "first connection, GET: $(reply_to_get 3 index.html)"
exec 3<&-
whole=0
for _ in {1..30}; do
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  page=$(reply_to_get 3 index.html)
  [ "$page" = 'the status header and the first 22 bytes of index.html, then the end' ] &&
    whole=$((whole + 1))
  exec 3<&-
done
echo "30 more connections, each with a GET: $whole replies whole"
kill -0 "$listener" && echo "listener: running" || echo "listener: gone"
kill "$listener"
