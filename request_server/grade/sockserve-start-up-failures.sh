# case: sockserve ends before its port line when a start-up call fails, with status 1 or 2
# program: sockserve
# expected:
#   on the port of another listener: status 1
#     standard output: nothing
#     standard error: binding stream socket: Address already in use
#   fail-call socket 1: status 1
#     standard output: nothing
#     standard error: opening stream socket: Too many open files
#   fail-call setsockopt 1: status 2
#     standard output: nothing
#     standard error: nothing
#   fail-call getsockname 1: status 1
#     standard output: nothing
#     standard error: getting socket name: No buffer space available
# Only the listener that runs first is stopped by hand: each of the others ends by itself, or is
# stopped after 10 s. setsockopt's failure alone ends the listener without a word.

# shellcheck source=/dev/null # server.bash is checked on its own
source "$WHAT_IF_SOURCE/request_server/grade/server.bash"
set_up "a server, then servers on its port and with socket, setsockopt and getsockname failing"
read -r listener port < <(serve first first-errors)
for call in bind socket setsockopt getsockname; do
  if [ "$call" = bind ]; then
    label="on the port of another listener"
    timeout 10 sockserve "$port"
  else
    label="fail-call $call 1"
    timeout 10 fail-call "$call" 1 sockserve
  fi >out.txt 2>err.txt
  echo "$label: status $?"
  [ -s out.txt ] && echo "  standard output: some lines" || echo "  standard output: nothing"
  echo "  standard error: $([ -s err.txt ] && cat err.txt || echo nothing)"
done
kill "$listener"
