# case: poll refuses every argument count but one with a usage line that names it as invoked
# program: poll
# expected:
#   no argument: status 1
#     standard output: nothing
#     standard error: Usage: poll <string>
#   two arguments: status 1
#     standard output: nothing
#     standard error: Usage: poll <string>
#   three arguments: status 1
#     standard output: nothing
#     standard error: Usage: poll <string>
#   invoked as ./my-watcher: status 1
#     standard output: nothing
#     standard error: Usage: ./my-watcher <string>
# The usage line names argument 0, so a fourth run gives the program another name.

# shellcheck source=/dev/null # watch.bash is checked on its own
source "$WHAT_IF_SOURCE/pipe_watchers/grade/watch.bash"
set_up "runs with 0, 2 and 3 arguments, and one under another name"
show_usage_runs poll
