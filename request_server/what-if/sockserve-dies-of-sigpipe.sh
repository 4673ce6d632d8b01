# what-if: the listener leaves SIGPIPE at its default
# program: sockserve
# reason: with SIGPIPE ignored, a log whose reader has gone costs only the lines that cannot be written.
# guarded:
#   Reply: Answer
#   Listener running: yes
# variant:
#   Reply: none
#   Listener running: yes

source "$WHAT_IF_SOURCE/request_server/what-if/server.bash"
set_up "the log a FIFO, whose only reader goes after the port line"
mkfifo log
sockserve >log 2>/dev/null &
server=$!
read -r _ _ port <log
reply=$(say_hello)
echo "Reply: ${reply:-none}"
# The listener writes nothing more to the log after the port line.
if kill -0 "$server"; then
  echo "Listener running: yes"
else
  echo "Listener running: no"
fi
kill "$server"
