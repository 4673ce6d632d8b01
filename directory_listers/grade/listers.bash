# Shared by the listers' cases: a folder that cannot be read, and a listing that cannot be written.

# refused WHAT JUDGE COMMAND...: runs COMMAND and says what it wrote to each stream, and its status
# as the function JUDGE puts it.
refused() {
  local what=$1 judge=$2 status said="no line printed"
  shift 2
  "$@" >out.txt 2>err.txt
  status=$?
  [ -s out.txt ] && said="$(wc -l <out.txt) lines printed"
  echo "$what: $(cat err.txt); $said; $("$judge" "$status")"
}

# exactly STATUS: the status as it is.
exactly() { echo "status $1"; }

# failing STATUS: whether the status tells a failure: 1 to 123 show as not 0, and the statuses
# above, those of a signal's end, a command not run and fail-call's own, as they are.
failing() {
  if [ "$1" -ge 1 ] && [ "$1" -le 123 ]; then echo "status: not 0"; else echo "status $1"; fi
}

# output_lost PROGRAM: runs PROGRAM on a small folder with standard output on a full device,
# closed, and on a file at a size limit of 0 bytes, and says whether each run told its failure
# by its status and on standard error; the report's words are the implementer's.
output_lost() {
  local report
  mkdir folder
  touch folder/apple folder/banana
  # The reports come through a pipe, which the size limit does not reach.
  report=$("$1" folder 2>&1 >/dev/full)
  told "a full device" $? "$report"
  report=$("$1" folder 2>&1 >&-)
  told "a closed standard output" $? "$report"
  report=$(prlimit --fsize=0 "$1" folder 2>&1 >out.txt)
  told "a file at the size limit" $? "$report"
}

# told WHAT STATUS REPORT: whether a run told its failure by its status and on standard error.
told() {
  local said="some lines"
  [ -n "$3" ] || said="nothing"
  echo "$1: $(failing "$2"); standard error: $said"
}
