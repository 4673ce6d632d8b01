# case: sockserve forks one worker again when a worker dies, and still answers every request
# program: sockserve
# exercise: sockserve-serves-from-a-pool
# needs: strace
# hint: the listener waits for a worker to end and forks one in its place, so SIGCHLD must not be ignored (man 2 waitpid, man 2 prctl)
# expected:
#   workers waiting for a request: some
#   a worker killed: forks within 5 s: 1
#   answers to 10 requests after: 10
#   forks since the kill: 1
#   after the listener's kill: workers left: none
# A worker waits in accept when it is killed, so no request is lost with it. The listener's kill
# must end its workers too, or they would keep the port.

source "$WHAT_IF_SOURCE/request_server/exercises/pool.bash"
set_up "a server under strace, which counts its forks; one of its workers killed, then 10 requests"
serve_traced
answered 1 >/dev/null
sleep 1
read -r -a waiting <<<"$(workers)"
if [ "${#waiting[@]}" = 0 ]; then
  echo "workers waiting for a request: none"
else
  echo "workers waiting for a request: some"
fi
before=$(forks)
if [ "${#waiting[@]}" -gt 0 ]; then
  kill -KILL "${waiting[0]}"
  for _ in {1..50}; do
    [ "$(forks)" -gt "$before" ] && break
    sleep 0.1
  done
  sleep 0.5
  echo "a worker killed: forks within 5 s: $(($(forks) - before))"
else
  echo "a worker killed: none to kill"
fi
echo "answers to 10 requests after: $(answered 10)"
echo "forks since the kill: $(($(forks) - before))"
read -r -a left <<<"$(workers)"
kill "$listener"
if any_running "${left[@]}"; then
  echo "after the listener's kill: workers left: some"
else
  echo "after the listener's kill: workers left: none"
fi
