# case: sockserve's connection process ends with status 0 after a GET, a close or a failed read
# program: sockserve
# needs: strace
# expected:
#   after the reply to a GET: exited with 0
#   after the peer's close at once: exited with 0
#   after an Answer and the peer's close: exited with 0
#   after a failed read: exited with 0
# strace follows every process of the server and notes how each ends; only connection processes
# end while the listener runs.

# shellcheck source=/dev/null # server.bash is checked on its own
source "$WHAT_IF_SOURCE/request_server/grade/server.bash"

# ended TRACE COUNT: waits up to 5 s for the COUNTth end of a process in TRACE and prints how it
# ended.
ended() {
  local _ end
  for _ in {1..50}; do
    end=$(grep -E '\+\+\+ (exited|killed)' "$1" | sed -En "$2s/^[0-9]+ +[+]{3} (.*) [+]{3}$/\1/p")
    [ -n "$end" ] && break
    sleep 0.1
  done
  echo "${end:-not ended within 5 s}"
}

set_up "two servers under strace, the second with its connection processes' first read failing"
printf 'Hello from index.html\n' >index.html
# Each process's end, and nothing else, into the file named last.
tracing=(strace -f -q -e trace=none -e signal=none -o)
read -r listener port < <(serve log errors "${tracing[@]}" trace)
exec 3<>"/dev/tcp/127.0.0.1/$port"
reply_to_get 3 index.html >/dev/null
exec 3<&-
echo "after the reply to a GET: $(ended trace 1)"
exec 3<>"/dev/tcp/127.0.0.1/$port"
exec 3<&-
echo "after the peer's close at once: $(ended trace 2)"
exec 3<>"/dev/tcp/127.0.0.1/$port"
answer 3 hello >/dev/null
exec 3<&-
echo "after an Answer and the peer's close: $(ended trace 3)"
kill "$listener"
read -r listener port < <(serve log errors "${tracing[@]}" trace-of-failures \
  fail-call --errno ECONNRESET read 1)
exec 3<>"/dev/tcp/127.0.0.1/$port"
timeout 5 cat <&3 >/dev/null 2>&1
exec 3<&-
echo "after a failed read: $(ended trace-of-failures 1)"
kill "$listener"
