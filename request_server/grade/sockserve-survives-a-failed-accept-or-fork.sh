# case: sockserve goes on after a failed accept or fork, closing the unforked connection unanswered
# program: sockserve
# expected:
#   fail-call accept 1:
#     standard error, its first line: accept: Too many open files
#     a connection then, hello: Answer
#   fail-call fork 1:
#     first connection: unanswered, then closed
#     second connection, hello: Answer
# fail-call fails the first accept, or the fork of the first connection, at once. The listener's
# standard error after a failed fork is not looked at.

# shellcheck source=/dev/null # server.bash is checked on its own
source "$WHAT_IF_SOURCE/request_server/grade/server.bash"
set_up "a server whose first accept fails, and one whose first fork fails"
read -r listener port < <(serve log errors fail-call accept 1)
echo "fail-call accept 1:"
for _ in {1..50}; do
  [ -s errors ] && break
  sleep 0.1
done
echo "  standard error, its first line: $(head -n 1 errors)"
exec 3<>"/dev/tcp/127.0.0.1/$port"
echo "  a connection then, hello: $(answer 3 hello)"
exec 3<&-
kill "$listener"
read -r listener port < <(serve log errors fail-call fork 1)
echo "fail-call fork 1:"
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf hello >&3
timeout 5 cat <&3 >reply 2>/dev/null
if [ "$?" = 124 ]; then
  echo "  first connection: $(wc -c <reply) bytes, and no end within 5 s"
else
  echo "  first connection: $([ -s reply ] && echo "$(wc -c <reply) bytes" || echo unanswered)," \
    "then closed"
fi
exec 3<&-
exec 3<>"/dev/tcp/127.0.0.1/$port"
echo "  second connection, hello: $(answer 3 hello)"
exec 3<&-
kill "$listener"
