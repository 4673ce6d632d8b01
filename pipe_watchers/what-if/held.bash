# Sourced by the experiments beside it: a watcher whose first poll finds every message waiting.

# watch_held SEED PROGRAM OUT: runs "PROGRAM hi" under the clock SEED with its first poll held back
# 1 s by strace, both its outputs into the file OUT, and ends with its status.
watch_held() {
  fixed-clock "$1" strace -f -o /dev/null -e trace=poll \
    -e inject=poll:delay_enter=1000000:when=1 "$2" hi >"$3" 2>&1
}
