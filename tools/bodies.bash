# Sourced by what-if and grade: runs one body, the bash fragment of an experiment or of a grading
# case, the way both need it: in a new empty folder, with only the programs under test first on
# PATH, for a limited time, and with every process that it starts ended afterwards.
#
# body_run SCRIPT RUN BIN TOOLS SOURCE OUT LIMIT
#   runs SCRIPT under bash -u in the new folder OUT.scratch (removed afterwards), standard input
#   from /dev/null, with BIN and then TOOLS first on PATH, SOURCE as the folder of the experiments'
#   sources (WHAT_IF_SOURCE) and RUN as the name of the run (WHAT_IF_RUN), for at most LIMIT
#   seconds. It writes the body's standard output into OUT, what it set up (set_up TEXT) into
#   OUT.set-up, the commands it called that PATH lacks into OUT.missing, and its own exit status
#   into OUT.status. Ends 0 when the body ended by itself, 1 when the time limit stopped it, 2 when
#   it could not start it.
# body_running
#   the process ID of the body that is running, for a caller's trap to end it with body_end.
# body_end SESSION
#   ends every process that the body led by that ID started, wherever it went.
# body_field, body_block, body_no_difference, body_outcome, body_names, body_unmet_need,
# body_unmet_helper, body_called_helpers
#   read a body's header and tell what this machine lacks for it (each described below).

body_running=

# Where the machine allows it (root), each body runs in a PID namespace of its own, whose processes
# all end with it; elsewhere body_end finds them by their session and by a variable that each one
# inherits, which a process that left the session still carries.
body_isolation() {
  if unshare --pid --fork --kill-child --mount-proc true 2>/dev/null; then
    printf '%s\n' unshare --pid --fork --kill-child --mount-proc
  fi
}

body_end() {
  local session=$1 proc pid stat state sid entry more=1 rounds=0 ours
  local -a environment
  while [ "$more" = 1 ] && [ "$rounds" -lt 20 ]; do
    more=0
    for proc in /proc/[0-9]*; do
      pid=${proc#/proc/}
      stat=
      { read -r -d '' stat <"$proc/stat"; } 2>/dev/null
      [ -n "$stat" ] || continue
      # The command name may hold blanks, newlines and ") ": the fields are counted from the last
      # ") ", and the whole file is read.
      read -r state _ _ sid _ <<<"${stat##*) }"
      # A zombie is dead already; its parent, or init, reaps it.
      [ "$state" != Z ] || continue
      ours=0
      if [ "$sid" = "$session" ]; then
        ours=1
      else
        environment=()
        { mapfile -d '' -t environment <"$proc/environ"; } 2>/dev/null
        for entry in "${environment[@]}"; do
          if [ "$entry" = "WHAT_IF_SESSION=$session" ]; then ours=1 && break; fi
        done
      fi
      if [ "$ours" = 1 ] && kill -KILL "$pid" 2>/dev/null; then more=1; fi
    done
    rounds=$((rounds + 1))
    if [ "$more" = 1 ]; then sleep 0.1; fi
  done
}

body_run() {
  local script=$1 run=$2 bin=$3 tools=$4 source=$5 out=$6 limit=$7
  local scratch=$6.scratch status sleeper finished=
  local -a isolation
  # Job control (an exported SHELLOPTS with monitor) would put the body in a process group that
  # setsid leaves by forking, out of reach of the wait below.
  local -
  set +m
  rm -f "$out.set-up" "$out.missing" "$out.status"
  mkdir "$scratch" || return 2
  mapfile -t isolation < <(body_isolation)
  # shellcheck disable=SC2030 # the body's own variables
  (
    cd "$scratch" || exit 2
    export PATH="$bin:$tools:$PATH" WHAT_IF_BIN=$bin WHAT_IF_TOOLS=$tools WHAT_IF_SOURCE=$source \
      WHAT_IF_RUN=$run WHAT_IF_SET_UP=$out.set-up WHAT_IF_MISSING=$out.missing \
      WHAT_IF_SESSION=$BASHPID LC_ALL=C
    # A session of its own holds every process that the body starts, even in groups of their own,
    # so that all of them can be ended afterwards. The body says what it set up through set_up,
    # into a file of its own, so that no descriptor more reaches the programs; the caller's shell
    # options are not the body's.
    # shellcheck disable=SC2016 # expanded by the body's shell
    exec setsid "${isolation[@]}" env -u SHELLOPTS -u BASHOPTS -u BASH_ENV -u ENV -u CDPATH \
      bash -u -c '
        set_up() { printf "%s\n" "$*" >>"$WHAT_IF_SET_UP"; }
        command_not_found_handle() {
          printf "%s\n" "$1" >>"$WHAT_IF_MISSING"
          printf "bash: %s: command not found\n" "$1" >&2
          return 127
        }
        source "$1"' body "$script" </dev/null >"$out"
  ) &
  body_running=$!
  # The time limit is a process that carries the body's variable, so that body_end ends it too.
  # shellcheck disable=SC2031 # the sleeper's own
  (
    export WHAT_IF_SESSION=$body_running
    exec sleep "$limit"
  ) &
  sleeper=$!
  # Not the shell's own word on a body that was killed: the caller says it.
  { wait -n -p finished "$body_running" "$sleeper"; } 2>/dev/null
  status=$?
  if [ "$finished" = "$sleeper" ]; then
    {
      body_end "$body_running"
      wait "$body_running"
    } 2>/dev/null
    status=$?
  else
    kill -KILL "$sleeper" 2>/dev/null
    { wait "$sleeper"; } 2>/dev/null
    body_end "$body_running"
  fi
  printf '%s\n' "$status" >"$out.status"
  body_running=
  rm -rf --one-file-system "$scratch"
  [ "$finished" != "$sleeper" ]
}

# body_field SCRIPT FIELD: the value of a one-line header field ("# FIELD: value") of a body.
body_field() {
  sed -n "/^#/!q; s/^# $2: *//p" "$1" | head -n 1
}

# body_block SCRIPT NAME: the lines of a header block, "# NAME:" followed by one "#   LINE" (a hash
# and three blanks) per line, a line holding only "#" for an empty one, up to the first header
# line that is neither: an experiment's outcome, a grading case's expected lines.
body_block() {
  awk -v name="# $2:" '
    !/^#/ { exit }
    inside && /^#   / { print substr($0, 5); next }
    inside && $0 == "#" { print ""; next }
    inside { exit }
    $0 == name { inside = 1 }' "$1"
}

# body_no_difference SCRIPT: whether an experiment says that its variant prints what the program as
# built prints ("# variant: no difference"), another guard covering the same case.
body_no_difference() {
  [ "$(body_field "$1" variant)" = "no difference" ]
}

# body_outcome SCRIPT RUN: the lines that an experiment's RUN, guarded or variant, prints: its block,
# or the guarded one for a variant that changes nothing.
body_outcome() {
  if [ "$2" = variant ] && body_no_difference "$1"; then
    body_block "$1" guarded
  else
    body_block "$1" "$2"
  fi
}

# body_names WORDS: "poll", "poll and recordwatch", "a, b and c".
body_names() {
  local -a words
  read -r -a words <<<"$1"
  local last=${words[${#words[@]} - 1]} text='' word
  for word in "${words[@]:0:${#words[@]}-1}"; do
    text+=${text:+, }$word
  done
  printf '%s' "${text:+$text and }$last"
}

# The needs that a body's header may name, and the commands that a body may call and that a
# machine or a build may lack.
# shellcheck disable=SC2034 # read by the scripts that source this file
readonly body_known_needs="root strace valgrind fuse unshare"
readonly -a body_helpers=(valgrind strace unshare prlimit mkfs.ext4 fusermount3 gdb fixed-clock
  fail-call quota-fs)

# body_unmet_need NEED: what a need lacks on this machine, if anything.
body_unmet_need() {
  case $1 in
  root)
    [ "$(id -u)" = 0 ] || echo "root (a loop mount); run it as root"
    ;;
  strace)
    if ! command -v strace >/dev/null; then
      echo "strace (on Debian: apt-get install strace)"
    elif ! strace -f -o /dev/null true 2>/dev/null; then
      echo "strace, which cannot trace here (ptrace is not allowed)"
    fi
    ;;
  valgrind)
    command -v valgrind >/dev/null || echo "valgrind (on Debian: apt-get install valgrind)"
    ;;
  fuse)
    # The file system itself, quota-fs, is a helper that the body names.
    if [ ! -c /dev/fuse ]; then
      echo "FUSE: /dev/fuse, which this machine lacks"
    elif [ ! -r /dev/fuse ] || [ ! -w /dev/fuse ]; then
      echo "FUSE: /dev/fuse, which is closed to this user"
    fi
    ;;
  unshare)
    unshare -rm true 2>/dev/null ||
      echo "unshare -rm (a user and mount namespace), which this machine refuses"
    ;;
  esac
}

# body_unmet_helper COMMAND TOOLS: what a body lacks for a command that it calls, if anything;
# TOOLS is the folder of the learner's tools that the body gets.
body_unmet_helper() {
  case $1 in
  fixed-clock | fail-call | quota-fs)
    [ -x "$2/$1" ] || echo "$1, which is not built in $2"
    ;;
  strace | valgrind)
    body_unmet_need "$1"
    ;;
  unshare | prlimit)
    command -v "$1" >/dev/null || echo "$1 (on Debian: apt-get install util-linux)"
    ;;
  mkfs.ext4)
    command -v "$1" >/dev/null || echo "$1 (on Debian: apt-get install e2fsprogs)"
    ;;
  fusermount3)
    command -v "$1" >/dev/null || echo "$1 (on Debian: apt-get install fuse3)"
    ;;
  gdb)
    command -v "$1" >/dev/null || echo "$1 (on Debian: apt-get install gdb)"
    ;;
  *)
    command -v "$1" >/dev/null || echo "$1, which is not on PATH"
    ;;
  esac
}

# body_called_helpers SCRIPT: the helpers that a body's lines (not its comments) name, and those of
# the shared files of its folder that it sources.
body_called_helpers() {
  local script=$1 folder=${1%/*} shared
  {
    grep -v '^[[:space:]]*#' "$script"
    grep -o '[a-z_]*\.bash' "$script" | sort -u | while IFS= read -r shared; do
      if [ -f "$folder/$shared" ]; then grep -v '^[[:space:]]*#' "$folder/$shared"; fi
    done
  } | grep -o -w -F -f <(printf '%s\n' "${body_helpers[@]}") | sort -u
}
