# Sourced by what-if and grade: runs one body, the bash fragment of an experiment or of a grading
# case, the way both need it: in a new empty folder, with only the programs under test first on
# PATH, for a limited time, and with every process that it starts ended afterwards.

# The process ID of the body that is running, for a caller's trap to end it with body_end.
body_running=

# body_end SESSION: ends every process still in the session that the body led.
body_end() {
  local session=$1 stat pid rest state sid more=1 rounds=0
  while [ "$more" = 1 ] && [ "$rounds" -lt 20 ]; do
    more=0
    for stat in /proc/[0-9]*/stat; do
      pid=${stat#/proc/}
      pid=${pid%/stat}
      { read -r rest <"$stat"; } 2>/dev/null || continue
      rest=${rest##*) }
      read -r state _ _ sid _ <<<"$rest"
      # A zombie is dead already; its parent, or init, reaps it.
      if [ "$sid" = "$session" ] && [ "$state" != Z ]; then
        kill -KILL "$pid" 2>/dev/null && more=1
      fi
    done
    rounds=$((rounds + 1))
    [ "$more" = 1 ] && sleep 0.1
  done
}

# body_run SCRIPT RUN BIN TOOLS SOURCE OUT LIMIT: runs SCRIPT under bash -u in the new folder
# OUT.scratch (removed afterwards), standard input from /dev/null, its standard output into OUT and
# what it set up (set_up TEXT) into OUT.set-up, with BIN and then TOOLS first on PATH, SOURCE as
# the folder of the experiments' sources and RUN as the name of the run, for at most LIMIT
# seconds. Ends 0 when the body ended by itself, 1 when the time limit stopped it.
body_run() {
  local script=$1 run=$2 bin=$3 tools=$4 source=$5 out=$6 limit=$7 scratch=$6.scratch status
  mkdir "$scratch" || return 2
  (
    cd "$scratch" || exit 2
    export PATH="$bin:$tools:$PATH" WHAT_IF_BIN=$bin WHAT_IF_TOOLS=$tools WHAT_IF_SOURCE=$source \
      WHAT_IF_RUN=$run WHAT_IF_SET_UP=$out.set-up LC_ALL=C
    # A session of its own holds every process that the body starts, even in groups of their own
    # (timeout makes one), so that all of them can be ended afterwards. The body says what it set
    # up through set_up, into a file of its own, so that no descriptor more reaches the programs.
    # shellcheck disable=SC2016 # expanded by the body's shell
    exec setsid timeout -k 2 "$limit" bash -u -c \
      'set_up() { printf "%s\n" "$*" >>"$WHAT_IF_SET_UP"; }; source "$1"' body "$script" \
      </dev/null >"$out"
  ) &
  body_running=$!
  # Not the shell's own word on a body that the time limit killed: the caller says it.
  { wait "$body_running"; } 2>/dev/null
  status=$?
  body_end "$body_running"
  body_running=
  rm -rf --one-file-system "$scratch"
  [ "$status" != 124 ] && [ "$status" != 137 ]
}
