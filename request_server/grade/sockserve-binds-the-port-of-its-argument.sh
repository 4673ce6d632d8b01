# case: sockserve binds the port of its only argument as atoi reads it, modulo 65536, or a free one
# program: sockserve
# needs: unshare
# expected:
#   no argument: Socket port <port>, the port it listens on
#   4242: Socket port 4242, the port it listens on
#   4242abc: Socket port 4242, the port it listens on
#   abc: Socket port <port>, the port it listens on
#   0: Socket port <port>, the port it listens on
#   65536: Socket port <port>, the port it listens on
#   69778: Socket port 4242, the port it listens on
#   -1: Socket port 65535, the port it listens on
#   4242 4343: Socket port <port>, the port it listens on
# A network namespace of the body's own has every port free. stdbuf makes the standard output
# line-buffered, so that the port line shows at once even where a server leaves it in its buffer,
# as it may; the port on which the server listens is read from the kernel's table.

set_up "servers in a network namespace of their own, with nine kinds of arguments"
cat >ports.sh <<'INSIDE'
source "$WHAT_IF_SOURCE/request_server/grade/server.bash"
for arguments in '' 4242 4242abc abc 0 65536 69778 -1 '4242 4343'; do
  read -r -a words <<<"$arguments"
  stdbuf -oL sockserve "${words[@]}" >log 2>errors &
  read -r listener port < <(find_listener "$!")
  for _ in {1..50}; do
    [ -s log ] && break
    sleep 0.1
  done
  line=$(head -n 1 log)
  case $port in
    4242 | 4343 | 65535) shown=$port ;;
    *) shown='<port>' ;;
  esac
  if [ -n "$port" ] && [ "$line" = "Socket port $port" ]; then
    line="Socket port $shown, the port it listens on"
  fi
  echo "${arguments:-no argument}: $line"
  kill "$listener"
  wait
done
INSIDE
unshare -rn bash -u ports.sh
