# Sourced by the cases beside it and by poll's exercise: runs of a watcher and what they printed.

# show_stream NAME FILE: prints what FILE holds as stream NAME, on one line when it holds one.
show_stream() {
  if [ ! -s "$2" ]; then
    echo "  $1: nothing"
  elif [ -z "$(tail -n +2 "$2")" ]; then
    echo "  $1: $(cat "$2")"
  else
    echo "  $1:"
    awk '{ print $0 == "" ? "" : "    " $0 }' "$2"
  fi
}

# show_usage_runs PROGRAM: runs PROGRAM with none, two and three arguments, and once invoked by
# another name, and prints the status and both streams of each.
show_usage_runs() {
  local label
  for label in 'no argument' 'two arguments' 'three arguments' 'invoked as ./my-watcher'; do
    case $label in
      no*) "$1" ;;
      two*) "$1" hi there ;;
      three*) "$1" hi there again ;;
      *) (exec -a ./my-watcher "$1") ;;
    esac >out.txt 2>err.txt
    echo "$label: status $?"
    show_stream 'standard output' out.txt
    show_stream 'standard error' err.txt
  done
}

# watch_paced SEED PROGRAM ARGUMENT: runs PROGRAM ARGUMENT under the clock SEED, its first poll held
# back 1 s so that it finds every message, and each child's end held 0.5 s behind its close so that
# its SIGCHLD finds the parent waiting; prints both outputs, then the status.
watch_paced() {
  fixed-clock "$1" strace -f -o /dev/null -e trace=poll,exit_group \
    -e inject=poll:delay_enter=1000000:when=1 -e inject=exit_group:delay_enter=500000 \
    "$2" "$3" >out.txt 2>&1
  local status=$?
  cat out.txt
  echo "status $status"
}

# items_by_child FILE: prints, for each child, every byte item that FILE shows for its pipe, over
# all passes, with a run of more than 100 like items shown as its count; a child is known by its
# retirement line.
items_by_child() {
  awk '
    function shown(items,    parts, n, i, out, run, item) {
      n = split(items, parts, "]")
      out = ""
      for (i = 1; i < n; i += run) {
        item = parts[i] "]"
        for (run = 1; i + run < n && parts[i + run] == parts[i]; run++) {}
        if (run > 100) out = out run " x " item " "
        else out = out repeat(item, run)
      }
      return out
    }
    function repeat(text, times,    out) {
      out = ""
      while (times-- > 0) out = out text
      return out
    }
    /fd=[0-9]+; events: / {
      match($0, /fd=[0-9]+;/)
      fd = substr($0, RSTART + 3, RLENGTH - 4)
      if (match($0, /(\[[^]]*\])+$/)) items[fd] = items[fd] substr($0, RSTART)
    }
    /Closing \[[0-9]+\], pipefd [0-9]+,/ {
      match($0, /Closing \[[0-9]+\]/)
      child = substr($0, RSTART + 9, RLENGTH - 10)
      match($0, /pipefd [0-9]+/)
      pipe_of[child] = substr($0, RSTART + 7, RLENGTH - 7)
    }
    END {
      for (i = 0; i < 4; i++) {
        if (i in pipe_of) print "child " i ": " shown(items[pipe_of[i]])
        else print "child " i ": its pipe never retired"
      }
    }' "$1"
}

# record_placeholders: shows each record message of recordwatch's output with its seven unset bytes
# as <padding> and the six low bytes of the address as <address>, which vary from run to run.
record_placeholders() {
  local item='(\[[^]]*\])'
  sed -E "s/(\[ [0-8]\])$item{7}$item{6}\[ 0\]\[ 0\]\$/\1<padding><address>[ 0][ 0]/"
}

# first_lines SEED PROGRAM: prints the first five lines of "PROGRAM hi" under the clock SEED as
# soon as they are there (or after 5 s), and ends the run.
first_lines() {
  local parent children=() _
  : >"lines.$1"
  fixed-clock "$1" "$2" hi >>"lines.$1" 2>&1 &
  parent=$!
  for _ in {1..50}; do
    [ "$(wc -l <"lines.$1")" -ge 5 ] && break
    sleep 0.1
  done
  read -r -a children 2>/dev/null <"/proc/$parent/task/$parent/children"
  kill "$parent" "${children[@]}" 2>/dev/null
  head -n 5 "lines.$1"
}

# show_interruptions PROGRAM: runs "PROGRAM hi" under the clock 3163 once with its first poll and
# once with its second read failing with EINTR, and prints how each run went on.
show_interruptions() {
  fixed-clock 3163 fail-call --errno EINTR poll 1 "$1" hi >out.txt 2>&1
  echo "first poll interrupted: status $?"
  sed -n 7,11p out.txt
  items_by_child out.txt
  fixed-clock 3163 fail-call --errno EINTR read 2 "$1" hi >out.txt 2>&1
  echo "second read interrupted: status $?"
  awk '/events: POLLIN/ {
         match($0, /(\[[^]]*\])*$/)
         items = substr($0, RSTART)
         getline
         print "items of the first read: " items ", then: " $0
         exit
       }' out.txt
  items_by_child out.txt
}

# placeholders: shows the descriptor of an event line as <fd>, the hang-up column beside POLLIN as
# <POLLHUP> (whether it is set depends on the timing) and the child of a retirement as <child>.
placeholders() {
  local retired='Closing [<child>], pipefd <fd>, pfds.fd <fd>'
  sed -E "s/fd=[0-9]+;/fd=<fd>;/; s/POLLIN (POLLHUP|       ) /POLLIN <POLLHUP>/
    s/Closing \[[0-3]\], pipefd ([0-9]+), pfds\.fd \1\$/$retired/"
}

# show_failed_calls PROGRAM: runs "PROGRAM hi" under the clock 3163 with each call that it reports
# failing once, and prints the status and the streams of each run; of the output only its last
# line, quoted and cut before a retirement, where what comes before depends on the timing.
show_failed_calls() {
  local call use last event
  while read -r call use; do
    fixed-clock 3163 fail-call "$call" "$use" "$1" hi >out.txt 2>err.txt
    echo "fail-call $call $use: status $?"
    case $call in
      read | close)
        last=$(tail -n 1 out.txt | placeholders)
        event=${last%%Closing*}
        echo "  standard output ends with: \"$event\""
        [ "$event" = "$last" ] || echo "    and then: \"${last#"$event"}\""
        ;;
      *) show_stream 'standard output' out.txt ;;
    esac
    show_stream 'standard error' err.txt
  done <<'CALLS'
calloc 1
pipe 3
fork 2
poll 1
read 1
close 5
CALLS
}

# show_lost_output PROGRAM: runs "PROGRAM hi" under the clock 3163 with its output on a full device
# and on a closed descriptor, stopped after 20 s, and prints how each run ended (a status from 1 to
# 123 as not 0) and whether it said so on standard error.
show_lost_output() {
  local status label
  for label in 'standard output on /dev/full' 'standard output closed'; do
    case $label in
      *full) timeout 20 fixed-clock 3163 "$1" hi >/dev/full 2>err.txt ;;
      *) timeout 20 fixed-clock 3163 "$1" hi >&- 2>err.txt ;;
    esac
    status=$?
    echo "$label:"
    # Above 123 are timeout's own statuses and a signal's end.
    if [ "$status" -ge 1 ] && [ "$status" -le 123 ]; then
      echo "  status: not 0"
    else
      echo "  status $status"
    fi
    [ -s err.txt ] && echo "  standard error: some lines" || echo "  standard error: nothing"
  done
}
