# The trace tour's machinery, which scripts/tour.sh sources under --trace: each stop's programs run
# under strace, the few calls a stop demonstrates are printed after the program's own output, and
# the run of several processes is drawn as a timeline, timeline/PROGRAM.svg in the build folder.
# It uses the tour's bin, scratch, stop_name and program, and replaces the tour's trace_calls,
# trace_prefix, traced_pid and print_trace, which do nothing without --trace.

if ! command -v strace >/dev/null; then
  echo "tour: the trace tour needs strace; on Debian: apt-get install strace" >&2
  exit 1
fi
drawer=$bin/timeline
if [ ! -x "$drawer" ]; then
  echo "tour: the trace tour draws its timelines with $drawer, which is not built" >&2
  exit 1
fi
# The build folder is the one that holds bin/.
timelines=$(dirname "$bin")/timeline
mkdir -p "$timelines" || exit 1

# Traces are kept apart from the stops' folders, which the directory listers list.
traces=$scratch/.traces
mkdir "$traces"

# trace_calls CALLS SIGNALS NOTE: what the stop's programs are traced with (strace's -e trace= and
# -e signal= lists) and one line that tells what the trace shows.
trace_calls=
trace_signals=none
trace_note=
trace_calls() {
  trace_calls=$1
  trace_signals=$2
  trace_note=$3
}

# Sets tracer to the command that runs PROGRAM: strace when tracing one of the tour's programs, the
# trace of all its processes in one file with their times, which is left in pending_trace for
# print_trace.
pending_trace=
trace_count=0
tracer=()
trace_prefix() {
  tracer=()
  if [ -z "$trace_calls" ] || [ ! -x "$bin/$1" ]; then
    return
  fi
  trace_count=$((trace_count + 1))
  pending_trace=$traces/$stop_name-$trace_count
  mkdir -p "$pending_trace"
  # openat and close are traced as well, to tell the dynamic loader's descriptors from the program's.
  tracer=(strace -f -ttt -q -o "$pending_trace/all" -e trace="$trace_calls,openat,close"
    -e signal="$trace_signals")
}

# The process of PROGRAM started in the background as PID: strace's child of that name when
# tracing. strace starts short-lived children of its own first, to try the kernel's features, so
# the child is known by its name, not by its place.
traced_pid() {
  if [ "${#tracer[@]}" -eq 0 ]; then
    printf '%s\n' "$1"
    return
  fi
  local child tries
  for tries in $(seq 50); do
    for child in $(cat "/proc/$1/task/$1/children" 2>/dev/null); do
      if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "$2" ]; then
        printf '%s\n' "$child"
        return
      fi
    done
    sleep 0.1
  done
  printf '%s\n' "$1"
}

# Splits the trace in FOLDER/all into one file per process, FOLDER/trace.PID, without the process
# ID and the time, each call on one line: strace breaks a call in two when another process's line
# comes between its start and its end.
split_trace() {
  awk -v folder="$1" '
    {
      pid = $1
      line = $0
      sub(/^[0-9]+ +[0-9.]+ /, "", line)
      if (line ~ / <unfinished \.\.\.>$/) {
        sub(/ <unfinished \.\.\.>$/, "", line)
        pending[pid] = line
        next
      }
      if (line ~ /^<\.\.\. [a-z0-9_]+ resumed>/) {
        sub(/^<\.\.\. [a-z0-9_]+ resumed>/, "", line)
        line = pending[pid] line
        delete pending[pid]
      }
      print line >(folder "/trace." pid)
    }
  ' "$1/all"
}

# Prints one process's trace without what the dynamic loader does before main (its library files,
# private mappings), without the program's own output, which is already on the screen, and without
# the calls that only the filter asked for. Of each run of one-byte reads from one descriptor only
# the first few are shown, and one line counts the rest; whatever comes next ends the run, so every
# event stays in its place. Lines of a process that forks get LABEL in front, and its forks the
# names of the CHILDREN they made, CHILD and a number from FIRST.
filter_trace() {
  awk -v label="$2" -v keep=6 -v children="$3" -v child_name="$4" -v first="$5" \
    -v calls=",$trace_calls," '
    BEGIN { count = split(children, child, " ") }
    function fd_argument(line) {
      sub(/^[a-z0-9_]+\(/, "", line)
      sub(/[^0-9].*/, "", line)
      return line
    }
    function result(line) {
      sub(/.*\) += /, "", line)
      sub(/ .*/, "", line)
      return line
    }
    function end_run() {
      if (run > keep) printf "%s... and %d more one-byte reads like these\n", label, run - keep
      run = 0
      run_fd = ""
    }
    /^openat\(.*"[^"]*(ld\.so\.cache|\.so(\.[0-9]+)*)"/ { loader[result($0)] = 1; next }
    /^(read|pread64|close|newfstatat|fstat|lseek)\([0-9]+[,)]/ {
      fd = fd_argument($0)
      if (fd in loader) {
        if ($0 ~ /^close/) delete loader[fd]
        next
      }
    }
    /^mmap\(.*MAP_PRIVATE/ || /^write\([12], / { next }
    /^(openat|close)\(/ {
      name = $0
      sub(/\(.*/, "", name)
      if (index(calls, "," name ",") == 0) next
    }
    {
      if ($0 ~ /^read\([0-9]+, .*, 1\) += 1$/) {
        fd = fd_argument($0)
        if (fd != run_fd) end_run()
        run_fd = fd
        if (++run > keep) next
      } else {
        end_run()
      }
      line = $0
      sub(/\) +=/, ") =", line)
      if (line ~ /^clone3?\(/)
        for (i = 1; i <= count; i++)
          if (result($0) == child[i]) line = line "   (" child_name " " (i - 1 + first) ")"
      print label line
    }
    END { end_run() }
  ' "$1"
}

# Prints the trace of the last traced run: the process that strace started, then every process it
# forked, in the order of the forks, named as its timeline names them: a parent and its children
# from 0, or for a server (a process that accepts) a listener and its connections from 1. A run of
# several processes is drawn as well, and the picture named.
print_trace() {
  [ -n "$pending_trace" ] || return 0
  local folder=$pending_trace children parent="" file pid index
  local parent_label="parent   " child_name=child first=0 server=()
  pending_trace=
  split_trace "$folder"
  children=$(sed -n 's/^clone3\{0,1\}(.*) *= \([0-9][0-9]*\)$/\1/p' "$folder"/trace.* | tr '\n' ' ')
  for file in "$folder"/trace.*; do
    pid=${file##*.}
    case " $children" in *" $pid "*) ;; *) parent=$file ;; esac
  done
  if grep -q '^accept4\{0,1\}(' "$parent"; then
    parent_label="listener      " child_name=connection first=1 server=(--server)
  fi
  printf -- '--- strace -e trace=%s\n--- %s\n' "$trace_calls" "$trace_note"
  if [ -z "$children" ]; then
    filter_trace "$parent" "" "" "" 0
  else
    filter_trace "$parent" "$parent_label" "$children" "$child_name" "$first"
    index=$first
    for pid in $children; do
      [ -e "$folder/trace.$pid" ] &&
        filter_trace "$folder/trace.$pid" "$(printf '%-*s' "${#parent_label}" "$child_name $index")" "" "" 0
      index=$((index + 1))
    done
    draw_timeline "$folder/all" "${server[@]}"
  fi
  printf -- '---\n'
}

# draw_timeline TRACE [--server]: draws the trace into the timeline folder, named after the stop's
# program (and the run's number, after the stop's first drawing).
drawn=()
draw_timeline() {
  local picture=$timelines/$program.svg
  case " ${drawn[*]} " in *" $program "*) picture=$timelines/$program-$trace_count.svg ;; esac
  if "$drawer" "${@:2}" "$1" >"$picture"; then
    drawn+=("$program")
    printf -- '--- timeline: %s\n' "$picture"
  else
    stop_fails "the timeline of $program could not be drawn"
  fi
}
