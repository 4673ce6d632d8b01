# case: mapcopy refuses what it cannot copy with a report, a status not 0 and no file harmed
# program: mapcopy
# expected:
#   mapcopy:
#     status: not 0
#     standard output: nothing
#     standard error: some lines
#     source: unchanged
#     destination: unchanged
#   mapcopy source:
#     status: not 0
#     standard output: nothing
#     standard error: some lines
#     source: unchanged
#     destination: unchanged
#   mapcopy missing destination:
#     status: not 0
#     standard output: nothing
#     standard error: some lines
#     source: unchanged
#     destination: unchanged
#   mapcopy folder destination:
#     status: not 0
#     standard output: nothing
#     standard error: some lines
#     source: unchanged
#     destination: unchanged
#   mapcopy source folder:
#     status: not 0
#     standard output: nothing
#     standard error: some lines
#     source: unchanged
#     destination: unchanged
#   fail-call fstat 1 mapcopy source destination:
#     status: not 0
#     standard output: nothing
#     standard error: some lines
#     source: unchanged
#     destination: unchanged
#   fail-call mmap 1 mapcopy source destination:
#     status: not 0
#     standard output: nothing
#     standard error: some lines
#     source: unchanged
#     destination: unchanged
#   fail-call mmap 2 mapcopy source destination:
#     status: not 0
#     standard output: nothing
#     standard error: some lines
#     source: unchanged
#     destination: its old bytes kept
#   prlimit --fsize=4096 mapcopy source destination:
#     status: not 0
#     standard output: nothing
#     standard error: some lines
#     source: unchanged
#     destination: unchanged
# What a refusal says and its status are the program's own; what matters is that it says
# something, fails without a crash and loses no byte of the files that it was given. A mapping
# or the size limit fails once the destination may have grown, whose old bytes must still lead.

# shellcheck source=/dev/null # copy.bash is checked on its own
source "$WHAT_IF_SOURCE/mapped_copy/grade/copy.bash"
set_up "copies without the arguments, from a missing file, a folder, failing calls, a size limit"
ulimit -c 0
make_source source 10000
printf 'old bytes of the destination\n' >destination
cp source source.old
cp destination destination.old
mkdir folder
for row in mapcopy 'mapcopy source' 'mapcopy missing destination' 'mapcopy folder destination' \
  'mapcopy source folder' 'fail-call fstat 1 mapcopy source destination' \
  'fail-call mmap 1 mapcopy source destination' 'fail-call mmap 2 mapcopy source destination' \
  'prlimit --fsize=4096 mapcopy source destination'; do
  read -r -a command <<<"$row"
  echo "$row:"
  show_run "${command[@]}"
  show_kept source source.old
  show_kept destination destination.old
  # Each row starts from the same destination.
  cp destination.old destination
done
