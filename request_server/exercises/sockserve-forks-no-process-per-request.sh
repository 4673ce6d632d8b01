# case: sockserve forks no process per request: the workers forked at its start answer them all
# program: sockserve
# exercise: sockserve-serves-from-a-pool
# needs: strace
# hint: fork the workers once, before any request, and let each of them call accept on the listening socket in a loop (man 2 accept, man 2 fork)
# expected:
#   the first request: answered
#   forks during 20 requests more: 0
#   answers to them: 20
# The first answer and a second's wait leave the server time to fork its whole pool, however many
# workers it has.

source "$WHAT_IF_SOURCE/request_server/exercises/pool.bash"
set_up "a server under strace, which counts its forks, and 21 requests in turn"
serve_traced
if [ "$(answered 1)" = 1 ]; then
  echo "the first request: answered"
else
  echo "the first request: unanswered"
fi
sleep 1
before=$(forks)
answers=$(answered 20)
echo "forks during 20 requests more: $(($(forks) - before))"
echo "answers to them: $answers"
kill "$listener"
