# Sourced by the exercise's cases beside it: a server whose forks strace counts, and requests sent
# to it through bash's /dev/tcp.

# serve_traced: starts sockserve under strace, which writes each fork of the server's processes into
# forks.trace; waits up to 10 s for the port line and sets port to its port and listener to the
# server's first process, strace's child.
serve_traced() {
  local tracer _
  echo 'Hello from index.html' >index.html
  strace -f -qq -o forks.trace -e trace=clone,clone3,fork,vfork -e signal=none sockserve \
    >log 2>errors &
  tracer=$!
  for _ in {1..100}; do
    [ -s log ] && break
    sleep 0.1
  done
  read -r _ _ port <log
  listener=$(cat "/proc/$tracer/task/$tracer/children" 2>/dev/null)
  listener=${listener%% *}
}

# forks: how many forks the server's processes have made so far.
forks() {
  grep -cE '^[0-9]+ +(clone|clone3|fork|vfork)\(' forks.trace
}

# workers: the server's processes that its first one started, and that still run.
workers() {
  local children
  children=$(cat "/proc/$listener/task/$listener/children" 2>/dev/null)
  echo "${children% }"
}

# answered COUNT: sends "GET /" on COUNT connections in turn and prints how many of them were
# answered with the status header and index.html within 5 s each.
answered() {
  local count=0 i
  printf 'HTTP/1.1 200 OK\n\n' | cat - index.html >expected-reply
  for ((i = 0; i < $1; i++)); do
    exec 3<>"/dev/tcp/127.0.0.1/$port" || continue
    printf 'GET /\n' >&3
    timeout 5 cat <&3 >reply
    exec 3<&-
    cmp -s reply expected-reply && count=$((count + 1))
  done
  echo "$count"
}

# any_running PID...: whether one of the processes still runs after 5 s (a zombie has ended).
any_running() {
  local pid line running _
  for _ in {1..50}; do
    running=0
    for pid in "$@"; do
      line=
      { read -r line <"/proc/$pid/stat"; } 2>/dev/null
      # The state follows the command's name, which may hold blanks, in parentheses.
      line=${line##*) }
      if [ -n "$line" ] && [ "${line%% *}" != Z ]; then running=1; fi
    done
    [ "$running" = 1 ] || return 1
    sleep 0.1
  done
}
