# Sourced by the experiments beside it: proftable reads back lines that it never wrote.

# feed_professions FILE: makes professions.txt a FIFO, and in the background a second process that
# takes the 8 lines that proftable writes and appends there, then gives it the lines of FILE for its
# line count and, once run.txt shows that count, again for its read back. proftable must run as
# "stdbuf -oL proftable >run.txt", so that each line of its report is in run.txt once printed.
feed_professions() {
  mkfifo professions.txt
  {
    local taken=0
    # Held open across the write and the append: between the two, a read finds the end of the
    # file, and the append's open goes through at once to this same reader.
    exec 3<professions.txt
    while [ "$taken" -lt 8 ]; do
      if read -r -u 3 _; then taken=$((taken + 1)); fi
    done
    exec 3<&-
    cat "$1" >professions.txt
    until grep -q '^Number of lines' run.txt; do sleep 0.1; done
    cat "$1" >professions.txt
  } &
}
