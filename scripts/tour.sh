#!/usr/bin/env bash
# Runs every built program once in a scratch folder, under a heading per program and a line that
# says what to look for. With --trace, each program runs under strace and the few system calls it
# demonstrates are printed after its own output.
# Usage: scripts/tour.sh [--trace] BIN_DIR. Each program's stop lives in scripts/tour.d/, run in name
# order, and is named after its program. The tour ends with status 1 when a stop's program is
# missing or a run ends otherwise than the stop means it to, and 2 on a usage error.
set -u
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: tour.sh [--trace] BIN_DIR   (BIN_DIR: the folder of the built programs, build/bin)"
usage_error() {
  [ "$#" -eq 0 ] || printf 'tour: %s\n' "$*" >&2
  printf '%s\n' "$usage" >&2
  exit 2
}
tracing=0
while [ "$#" -gt 0 ]; do
  case $1 in
  --trace) tracing=1 ;;
  -h | --help)
    printf '%s\n' "$usage"
    exit 0
    ;;
  -*) usage_error "unknown option $1" ;;
  *) break ;;
  esac
  shift
done
case $# in
0) usage_error ;;
1) ;;
*) usage_error "one folder only" ;;
esac
[ -d "$1" ] || usage_error "no folder $1"
bin=$(cd "$1" && pwd)

# Each stop is named after its program, behind the number that orders it: 10-poll.sh runs poll.
programs=()
for stop in "$here"/tour.d/*.sh; do
  [ -e "$stop" ] || continue
  stop_name=$(basename "$stop" .sh)
  programs+=("${stop_name#*-}")
done
found=0
for program in "${programs[@]}"; do
  [ -f "$bin/$program" ] && [ -x "$bin/$program" ] && found=$((found + 1))
done
# Touring whatever of those names is on PATH would only mislead.
[ "$found" -gt 0 ] || usage_error "$1 holds none of the programs (${programs[*]})"

if [ "$tracing" -eq 1 ] && ! command -v strace >/dev/null; then
  echo "tour: the trace tour needs strace; on Debian: apt-get install strace" >&2
  exit 1
fi

# The programs get standard input, output and error and nothing else: a descriptor left open by
# whatever started the tour (a build tool, a terminal) would take a low number and shift the
# descriptors that poll shows. 255 is the shell's own hold on this script, closed on exec anyway.
for fd_path in /proc/$$/fd/*; do
  fd=${fd_path##*/}
  if [ "$fd" -gt 2 ] && [ "$fd" -ne 255 ]; then
    eval "exec $fd>&-"
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tour-XXXXXX")
# Traces are kept apart from the stops' folders, which the directory listers list.
traces=$scratch/.traces
mkdir "$traces"
# The servers that a stop runs in the background, one process ID a line. Each stop runs in a
# subshell, whose jobs the tour cannot see, so the stop notes them here (note_server), and the
# tour ends whatever an interrupted stop left behind.
server_list=$scratch/.servers
cleanup() {
  if [ -s "$server_list" ]; then
    xargs kill <"$server_list" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

note_server() {
  printf '%s\n' "$@" >>"$server_list"
}

# After the stop has ended and reaped its servers: nothing is left for the cleanup to end.
servers_ended() {
  : >"$server_list"
}

# Marks the running stop as failed, saying why on standard error; the tour goes on to the next stop
# and ends with status 1.
stop_failed=0
stop_fails() {
  printf 'tour: %s\n' "$*" >&2
  stop_failed=1
}

# How a run that ended with STATUS ended, in words.
ending() {
  if [ "$1" -gt 128 ] && kill -l "$(($1 - 128))" >/dev/null 2>&1; then
    printf 'was killed by SIG%s' "$(kill -l "$(($1 - 128))")"
  elif [ "$1" -eq 127 ]; then
    printf 'was not found'
  else
    printf 'ended with status %d' "$1"
  fi
}

heading() {
  printf '\n==== %s ====\n' "$*"
}

look_for() {
  printf 'Look for: %s\n' "$*"
}

# trace_calls CALLS SIGNALS NOTE: what the stop's programs are traced with under --trace (strace's
# -e trace= and -e signal= lists) and one line that tells what the trace shows.
trace_calls=
trace_signals=none
trace_note=
trace_calls() {
  trace_calls=$1
  trace_signals=$2
  trace_note=$3
}

# Sets tracer to the command that runs PROGRAM: strace when tracing one of the tour's programs, one
# file per process in a folder of its own, which is left in pending_trace for print_trace.
pending_trace=
trace_count=0
tracer=()
trace_prefix() {
  tracer=()
  if [ "$tracing" -eq 0 ] || [ -z "$trace_calls" ] || [ ! -x "$bin/$1" ]; then
    return
  fi
  trace_count=$((trace_count + 1))
  pending_trace=$traces/$stop_name-$trace_count
  mkdir -p "$pending_trace"
  # openat and close are traced as well, to tell the dynamic loader's descriptors from the program's.
  tracer=(strace -ff -q -o "$pending_trace/trace" -e trace="$trace_calls,openat,close"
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

# Prints one process's trace without what the dynamic loader does before main (its library files,
# private mappings), without the program's own output, which is already on the screen, and without
# the calls that only the filter asked for. Of each run of one-byte reads from one descriptor only
# the first few are shown, and one line counts the rest; whatever comes next ends the run, so every
# event stays in its place. Lines of a process that forks get LABEL in front.
filter_trace() {
  awk -v label="$2" -v keep=6 -v children="$3" -v calls=",$trace_calls," '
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
          if (result($0) == child[i]) line = line "   (child " (i - 1) ")"
      print label line
    }
    END { end_run() }
  ' "$1"
}

# Prints the trace of the last traced run: the process that strace started, then every process it
# forked, in the order of the forks.
print_trace() {
  [ -n "$pending_trace" ] || return 0
  local folder=$pending_trace children parent="" file pid index=0
  pending_trace=
  children=$(sed -n 's/^clone3\{0,1\}(.*) *= \([0-9][0-9]*\)$/\1/p' "$folder"/trace.* | tr '\n' ' ')
  for file in "$folder"/trace.*; do
    pid=${file##*.}
    case " $children" in *" $pid "*) ;; *) parent=$file ;; esac
  done
  printf -- '--- strace -e trace=%s\n--- %s\n' "$trace_calls" "$trace_note"
  if [ -z "$children" ]; then
    filter_trace "$parent" "" ""
  else
    filter_trace "$parent" "parent   " "$children"
    for pid in $children; do
      [ -e "$folder/trace.$pid" ] && filter_trace "$folder/trace.$pid" "child $index  " ""
      index=$((index + 1))
    done
  fi
  printf -- '---\n'
}

# run_shown STATUS COMMAND...: shows a command line, then runs it; its status is shown when it is
# not 0, and its trace follows. A run that does not end with STATUS fails the stop.
run_shown() {
  local expected=$1
  shift
  printf '$ %s\n' "$*"
  trace_prefix "$1"
  "${tracer[@]}" "$@"
  local status=$?
  [ "$status" -eq 0 ] || printf '(exit status %d)\n' "$status"
  print_trace
  [ "$status" -eq "$expected" ] || stop_fails "$1 $(ending "$status"), where the tour expects status $expected"
}

# Shows a run that is meant to succeed.
show() {
  run_shown 0 "$@"
}

# show_failing STATUS COMMAND...: shows a run that fails on purpose, with the status that the
# program's guide gives for that failure.
show_failing() {
  run_shown "$@"
}

if [ "$tracing" -eq 1 ]; then
  printf 'A tour of the ten programs, each traced with strace. It takes about 15 s, most of it\n'
else
  printf 'A tour of the ten programs, each run once. It takes about 15 s, most of it\n'
fi
printf 'waiting for the children of poll and recordwatch, which live up to 8 s.\n'

failed=()
for stop in "$here"/tour.d/*.sh; do
  [ -e "$stop" ] || continue
  stop_name=$(basename "$stop" .sh)
  program=${stop_name#*-}
  if [ ! -f "$bin/$program" ] || [ ! -x "$bin/$program" ]; then
    printf '\n==== %s ====\n' "$program"
    printf 'tour: %s/%s is missing: this stop is left out\n' "$bin" "$program" >&2
    failed+=("$program")
    continue
  fi
  # Every stop starts in an empty folder of its own inside the scratch folder.
  folder=$scratch/$stop_name
  mkdir -p "$folder"
  (
    cd "$folder" || exit 1
    PATH=$bin:$PATH
    source "$stop"
    exit "$stop_failed"
  ) || failed+=("$program")
done
if [ "${#failed[@]}" -gt 0 ]; then
  printf '\nTour failed, at the stops of: %s.\n' "${failed[*]}" >&2
  exit 1
fi
printf '\nTour finished.\n'
