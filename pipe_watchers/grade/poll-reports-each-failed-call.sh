# case: poll reports each failed call with perror under its label and ends with status 1
# program: poll
# expected:
#   fail-call calloc 1: status 1
#     standard output: nothing
#     standard error: malloc: Cannot allocate memory
#   fail-call pipe 3: status 1
#     standard output:
#       child 0 life time is 0
#       child 1 life time is 0
#       child 2 life time is 0
#     standard error: pipe: Too many open files
#   fail-call fork 2: status 1
#     standard output:
#       child 0 life time is 0
#       child 1 life time is 0
#     standard error: fork: Resource temporarily unavailable
#   fail-call poll 1: status 1
#     standard output:
#       child 0 life time is 0
#       child 1 life time is 0
#       child 2 life time is 0
#       child 3 life time is 0
#       Opened 4 pipes, waiting...
#
#       try poll:
#     standard error: poll: Cannot allocate memory
#   fail-call read 1: status 1
#     standard output ends with: "  fd=<fd>; events: POLLIN <POLLHUP>                           "
#     standard error: read: Input/output error
#   fail-call close 5: status 1
#     standard output ends with: "  fd=<fd>; events:        POLLHUP                            "
#       and then: "Closing [<child>], pipefd <fd>, pfds.fd <fd>"
#     standard error: close pfds: Input/output error
# Every child has the lifetime 0 under this clock. The first four closes are the parent's write
# ends, whose results are ignored, so the fifth retires a pipe; which pipe a read or a retirement
# comes first to depends on the timing.

# shellcheck source=/dev/null # watch.bash is checked on its own
source "$WHAT_IF_SOURCE/pipe_watchers/grade/watch.bash"
set_up "runs under the clock 3163, each with one call failing"
show_failed_calls poll
