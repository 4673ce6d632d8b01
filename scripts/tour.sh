#!/usr/bin/env bash
# Runs every built program once in a scratch folder, under a heading per program.
# Usage: scripts/tour.sh BIN_DIR. Each program's stop lives in scripts/tour.d/, run in name order.
set -u
bin=$(cd "${1:?usage: tour.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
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

# Shows a command line, then runs it; its status is shown when it is not 0.
show() {
  printf '$ %s\n' "$*"
  "$@"
  local status=$?
  [ "$status" -eq 0 ] || printf '(exit status %d)\n' "$status"
}

for stop in "$here"/tour.d/*.sh; do
  [ -e "$stop" ] || continue
  # Every stop starts in an empty folder of its own inside the scratch folder.
  folder=$scratch/$(basename "$stop" .sh)
  mkdir -p "$folder"
  (cd "$folder" && PATH=$bin:$PATH && source "$stop")
done
printf '\nTour finished.\n'
