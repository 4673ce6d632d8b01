# Sourced by the exercise's cases beside it: what a run of poll printed for each child.

# items_by_child FILE: every byte item that FILE shows for each child's pipe, over all passes, a run
# of more than 8 like items shown as its count; a child is known by the pipe that its retirement
# names.
items_by_child() {
  awk '
    function shown(items,    parts, n, i, k, run, out) {
      n = split(items, parts, "]")
      out = ""
      for (i = 1; i < n; i += run) {
        for (run = 1; i + run < n && parts[i + run] == parts[i]; run++) {}
        if (run > 8) out = out run " x " parts[i] "] "
        else for (k = 0; k < run; k++) out = out parts[i] "]"
      }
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
