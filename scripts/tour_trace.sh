# The trace tour's machinery, which scripts/tour.sh sources under --trace: each stop's programs run
# under strace, the few calls a stop demonstrates are printed after the program's own output, and
# the run of several processes is drawn as a timeline, timeline/PROGRAM.svg in the build folder.
# It uses the tour's bin, scratch, stop_name and program, and replaces the tour's trace_calls,
# trace_prefix, traced_pid and print_trace, which do nothing without --trace.
# shellcheck disable=SC2154 # the tour's variables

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
  local child
  for _ in $(seq 50); do
    # shellcheck disable=SC2013 # the file holds words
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

# filter_trace FILE WIDTH: prints the listing in FILE, whose lanes' names fill the first WIDTH
# columns, without the program's own output, which is already on the screen, and without the calls
# that only the filter asked for, each run of one-byte reads from one descriptor cut to a few.
filter_trace() {
  awk -v keep=6 -v width="$2" -v calls=",$trace_calls," '
    function fd_argument(line) {
      sub(/^[a-z0-9_]+\(/, "", line)
      sub(/[^0-9].*/, "", line)
      return line
    }
    function end_run() {
      if (run > keep) printf "%s... and %d more one-byte reads like these\n", run_label, run - keep
      run = 0
      run_fd = ""
    }
    {
      label = substr($0, 1, width)
      line = substr($0, width + 1)
    }
    line ~ /^write\([12], / { next }
    line ~ /^(openat|close)\(/ {
      name = line
      sub(/\(.*/, "", name)
      if (index(calls, "," name ",") == 0) next
    }
    {
      if (line ~ /^read\([0-9]+, .*, 1\) = 1$/) {
        fd = fd_argument(line)
        if (fd != run_fd || label != run_label) end_run()
        run_fd = fd
        run_label = label
        if (++run > keep) next
      } else {
        # Whatever comes next ends the run, so that every event stays in its place.
        end_run()
      }
      print label line
    }
    END { end_run() }
  ' "$1"
}

# Prints the trace of the last traced run as the timeline drawer lists it, and draws a run of
# several processes, naming the picture.
print_trace() {
  [ -n "$pending_trace" ] || return 0
  local folder=$pending_trace width=0
  pending_trace=
  printf -- '--- strace -e trace=%s\n--- %s\n' "$trace_calls" "$trace_note"
  if "$drawer" --text "$folder/all" >"$folder/calls"; then
    # Only a listing of several processes names its lanes, each in a column of one width: a word
    # and blanks on the first line, the first lane's.
    if [[ $(head -n 1 "$folder/calls") =~ ^[a-z]+\ + ]]; then
      width=${#BASH_REMATCH[0]}
    fi
    filter_trace "$folder/calls" "$width"
    if [ "$width" -gt 0 ]; then
      draw_timeline "$folder/all"
    fi
  else
    stop_fails "the trace of $program could not be read"
  fi
  printf -- '---\n'
}

# draw_timeline TRACE: draws the trace into the timeline folder, named after the stop's program (and
# the run's number, after the stop's first drawing).
drawn=()
draw_timeline() {
  local picture=$timelines/$program.svg
  case " ${drawn[*]} " in *" $program "*) picture=$timelines/$program-$trace_count.svg ;; esac
  if "$drawer" "$1" >"$picture"; then
    drawn+=("$program")
    printf -- '--- timeline: %s\n' "$picture"
  else
    stop_fails "the timeline of $program could not be drawn"
  fi
}
