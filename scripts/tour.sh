#!/usr/bin/env bash
# Runs every built program once in a scratch folder, under a heading per program and a line that
# says what to look for. With --trace, each program runs under strace, the few system calls it
# demonstrates are printed after its own output, and the runs of several processes are drawn as
# timelines in the build folder (scripts/tour_trace.sh).
# Usage: scripts/tour.sh [--trace] [--stop PROGRAM]... BIN_DIR. Each program's stop lives in
# scripts/tour.d/, run in name order, and is named after its program; --stop runs only the stops named. The tour ends with status 1 when a stop's program is
# missing or a run ends otherwise than the stop means it to, and 2 on a usage error.
set -u
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: tour.sh [--trace] [--stop PROGRAM]... BIN_DIR   (BIN_DIR: the folder of the built programs, build/bin)"
usage_error() {
  [ "$#" -eq 0 ] || printf 'tour: %s\n' "$*" >&2
  printf '%s\n' "$usage" >&2
  exit 2
}
tracing=0
chosen=()
while [ "$#" -gt 0 ]; do
  case $1 in
  --trace) tracing=1 ;;
  --stop)
    [ "$#" -gt 1 ] || usage_error "--stop needs a program's name"
    shift
    chosen+=("$1")
    ;;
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
for program in "${chosen[@]}"; do
  [[ " ${programs[*]} " == *" $program "* ]] || usage_error "no stop for $program (${programs[*]})"
done
found=0
for program in "${programs[@]}"; do
  [ -f "$bin/$program" ] && [ -x "$bin/$program" ] && found=$((found + 1))
done
# Touring whatever of those names is on PATH would only mislead.
[ "$found" -gt 0 ] || usage_error "$1 holds none of the programs (${programs[*]})"

# The programs get standard input, output and error and nothing else: a descriptor left open by
# whatever started the tour (a build tool, a terminal) would take a low number and shift the
# descriptors that poll shows. 255 is the shell's own hold on this script, closed on exec anyway.
for fd_path in /proc/"$$"/fd/*; do
  fd=${fd_path##*/}
  if [ "$fd" -gt 2 ] && [ "$fd" -ne 255 ]; then
    eval "exec $fd>&-"
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tour-XXXXXX")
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

# What a stop says about its trace, and how it runs a program that it starts in the background (the
# command in front of it, the process that runs it, its trace after it ends): nothing without
# --trace, which replaces them.
trace_calls() { :; }
tracer=()
trace_prefix() { :; }
traced_pid() { printf '%s\n' "$1"; }
print_trace() { :; }
if [ "$tracing" -eq 1 ]; then
  # shellcheck source=scripts/tour_trace.sh
  source "$here/tour_trace.sh"
fi

# show_failing STATUS COMMAND...: shows a command line, then runs it; its status is shown when it
# is not 0, and its trace follows. STATUS is the one that the program's guide gives for the failure
# shown; a run that ends otherwise fails the stop.
show_failing() {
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
  show_failing 0 "$@"
}

if [ "${#chosen[@]}" -gt 0 ]; then
  printf 'The tour, at the stops of: %s.\n' "${chosen[*]}"
else
  if [ "$tracing" -eq 1 ]; then
    printf 'A tour of the ten programs, each traced with strace. It takes about 15 s, most of it\n'
  else
    printf 'A tour of the ten programs, each run once. It takes about 15 s, most of it\n'
  fi
  printf 'waiting for the children of poll and recordwatch, which live up to 8 s.\n'
fi

failed=()
for stop in "$here"/tour.d/*.sh; do
  [ -e "$stop" ] || continue
  stop_name=$(basename "$stop" .sh)
  program=${stop_name#*-}
  if [ "${#chosen[@]}" -gt 0 ] && [[ " ${chosen[*]} " != *" $program "* ]]; then
    continue
  fi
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
    # shellcheck source=/dev/null # one of tour.d/
    source "$stop"
    exit "$stop_failed"
  ) || failed+=("$program")
done
if [ "${#failed[@]}" -gt 0 ]; then
  printf '\nTour failed, at the stops of: %s.\n' "${failed[*]}" >&2
  exit 1
fi
printf '\nTour finished.\n'
