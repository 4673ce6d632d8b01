# case: sockserve answers a GET with the status header and the start of index.html, then closes
# program: sockserve
# expected:
#   GET request of 18 bytes, index.html of 100 bytes:
#     reply: the status header and the first 100 bytes of index.html, then the end
#     log:
#       -[18]
#       [GET / HTTP/1.0^M
#       ^M
#       ]
#       Sent [117]
#   index.html missing:
#     reply: the status header alone, then the end
#     log:
#       -[6]
#       [GET /
#       ]
#       Sent [17]
#   index.html empty:
#     reply: the status header alone, then the end
#     log:
#       -[6]
#       [GET /
#       ]
#       Sent [17]
#   index.html with a zero byte as its eleventh:
#     reply: the status header and the first 10 bytes of index.html, then the end
#     log:
#       -[6]
#       [GET /
#       ]
#       Sent [27]
#   index.html of 2000 bytes:
#     reply: the status header and the first 1006 bytes of index.html, then the end
#     log:
#       -[6]
#       [GET /
#       ]
#       Sent [1023]
#   GET request of 1500 bytes, index.html of 100 bytes:
#     reply: the status header and the first 100 bytes of index.html, then the end
#     log:
#       -[1023]
#       [GET /00000000000000... (1025 characters)
#       Sent [117]
# Each request goes on a new connection, each reply is read until the connection ends. The
# request of 1500 bytes goes out in one write, of which the server reads 1023 and no more.

# shellcheck source=/dev/null # server.bash is checked on its own
source "$WHAT_IF_SOURCE/request_server/grade/server.bash"
set_up "a server, and six GET requests for index.html in several forms"
read -r listener port < <(serve log errors)
for label in 'GET request of 18 bytes, index.html of 100 bytes' 'index.html missing' \
  'index.html empty' 'index.html with a zero byte as its eleventh' \
  'index.html of 2000 bytes' 'GET request of 1500 bytes, index.html of 100 bytes'; do
  rm -f index.html
  case $label in
    *'of 100 bytes') printf '%099d\n' 0 | tr 0 p >index.html ;;
    *empty) : >index.html ;;
    *zero*) printf '0123456789\0after the zero\n' >index.html ;;
    *2000*) printf '%02000d' 0 | tr 0 q >index.html ;;
  esac
  case $label in
    *18*) printf 'GET / HTTP/1.0\r\n\r\n' ;;
    *1500*) printf 'GET /%01495d' 0 ;;
    *) printf 'GET /\n' ;;
  esac >request
  lines=$(wc -l <log)
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  cat request >&3
  timeout 5 cat <&3 >reply 2>/dev/null
  status=$?
  exec 3<&-
  echo "$label:"
  echo "  reply: $(judge_reply "$status" index.html)"
  echo "  log:"
  log_since log "$lines" | sed 's/^/    /'
done
kill "$listener"
