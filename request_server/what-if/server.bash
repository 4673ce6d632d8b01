# Sourced by the experiments beside it: a server started in the background and a page asked of it.

# start_server LOG [PORT]: starts sockserve (on PORT, or on one of its own choosing) with both its
# outputs in LOG and waits for its first line; sets server to its pid and port to the port it took.
start_server() {
    sockserve ${2:+"$2"} >"$1" 2>&1 &
    server=$!
    for _ in {1..100}; do [ -s "$1" ] && break; sleep 0.1; done
    if [ $# -gt 1 ]; then
        port=$2
    else
        read -r _ _ port <"$1"
    fi
}

# get_page FILE: sends "GET /" on a new connection to port and writes the reply into FILE; ends
# with timeout's status, 124 when the reply has not ended within 5 s.
get_page() {
    local status
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'GET /\n' >&3
    timeout 5 cat <&3 >"$1"
    status=$?
    exec 3<&-
    return "$status"
}

# say_hello: opens descriptor 3 on a new connection to port, sends "hello" and prints the answer;
# ends with timeout's status, 124 when the 6 bytes of the answer have not come within 5 s.
say_hello() {
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf hello >&3
    timeout 5 head -c 6 <&3
}

# start_again LOG: starts another sockserve on the port of the one before, prints its first line
# with the port shown as <port>, and ends it if it runs.
start_again() {
    start_server "$1" "$port"
    sed "s/$port/<port>/" "$1"
    kill "$server" 2>/dev/null
}
