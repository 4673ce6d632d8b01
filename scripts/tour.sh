#!/usr/bin/env bash
# Runs every built program once in a scratch folder, under a heading per program and a line that
# says what to look for.
# Usage: scripts/tour.sh BIN_DIR. Each program's stop lives in scripts/tour.d/, run in name order.
set -u
bin=$(cd "${1:?usage: tour.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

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
# Stops that start servers kill them themselves; this catches whatever an interrupted stop left.
cleanup() {
  jobs -p | xargs -r kill 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

heading() {
  printf '\n==== %s ====\n' "$*"
}

look_for() {
  printf 'Look for: %s\n' "$*"
}

# Shows a command line, then runs it; its status is shown when it is not 0.
show() {
  printf '$ %s\n' "$*"
  "$@"
  local status=$?
  [ "$status" -eq 0 ] || printf '(exit status %d)\n' "$status"
}

printf 'A tour of the ten programs, each run once. It takes about 15 s, most of it\n'
printf 'waiting for the children of poll and recordwatch, which live up to 8 s.\n'

for stop in "$here"/tour.d/*.sh; do
  [ -e "$stop" ] || continue
  # Every stop starts in an empty folder of its own inside the scratch folder.
  folder=$scratch/$(basename "$stop" .sh)
  mkdir -p "$folder"
  (cd "$folder" && PATH=$bin:$PATH && source "$stop")
done
printf '\nTour finished.\n'
