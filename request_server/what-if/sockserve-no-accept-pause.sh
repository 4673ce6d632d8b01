# what-if: a failed accept is tried again at once, even for want of descriptors
# program: sockserve
# reason: an accept that fails for want of descriptors or memory would fail again at once, so the listener waits 0.1 s before it tries again.
# guarded:
#   accept: Too many open files
#   Lines in 2 s: fewer than 30
# variant:
#   accept: Too many open files
#   Lines in 2 s: more than 1000

# Descriptors 0 to 2 and the listening socket, 3, are all that the limit leaves, so every accept
# fails with EMFILE; the variant's flood of lines only goes through awk, which counts them.
set_up "a limit of 4 descriptors, which the listening socket fills"
timeout 2 prlimit --nofile=4 sockserve 2>&1 >/dev/null 3>&- |
  awk 'NR == 1 { print }
    END { print "Lines in 2 s: " (NR < 30 ? "fewer than 30" : NR > 1000 ? "more than 1000" : NR) }'
