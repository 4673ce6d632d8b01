# case: poll that cannot write its lines says so on standard error, with a status not 0
# program: poll
# expected:
#   standard output on /dev/full:
#     status: not 0
#     standard error: some lines
#   standard output closed:
#     status: not 0
#     standard error: some lines
# A write whose result goes unseen would report the lost run as a success. With descriptor 1
# closed, the first pipe would take its number unless the program holds it first.

# shellcheck source=/dev/null # watch.bash is checked on its own
source "$WHAT_IF_SOURCE/pipe_watchers/grade/watch.bash"
set_up "runs under the clock 3163 with standard output on /dev/full and closed"
show_lost_output poll
