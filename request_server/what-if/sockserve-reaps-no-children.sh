# what-if: the listener leaves SIGCHLD at its default
# program: sockserve
# reason: with SIGCHLD ignored, the kernel discards ended connection processes, so that no zombie is left.
# guarded:
#   Replies: 3
#   Zombies: 0
# variant:
#   Replies: 3
#   Zombies: 3
source "$WHAT_IF_SOURCE/request_server/what-if/server.bash"
# Prints the pid and state of each process whose parent is the listener.
children() {
    local stat line fields
    for stat in /proc/[0-9]*/stat; do
        { read -r line <"$stat"; } 2>/dev/null || continue
        read -ra fields <<<"${line##*) }"
        [ "${fields[1]}" = "$server" ] && echo "${line%% *} ${fields[0]}"
    done
}
start_server log
replies=0
for _ in 1 2 3; do
    # The reply ends when its connection process closes the connection, just before it ends.
    get_page reply
    [[ $(<reply) == 'HTTP/1.1 200 OK' ]] && replies=$((replies + 1))
done
# Waits until no connection process is still running: each is gone, or a zombie.
for _ in {1..100}; do
    [ "$(children | grep -vc ' Z$')" = 0 ] && break
    sleep 0.1
done
echo "Replies: $replies"
echo "Zombies: $(children | grep -c ' Z$')"
kill "$server"
