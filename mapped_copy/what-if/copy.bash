# Sourced by the experiments beside it: one copy into copy.txt and what came of it.

# copy_and_report SOURCE: copies SOURCE into copy.txt, stopped after 3 s (status 124), and prints
# the status, the size of copy.txt if it was made, and what mapcopy said.
copy_and_report() {
    timeout 3 mapcopy "$1" copy.txt >said 2>&1
    echo "status $?"
    [ -e copy.txt ] && echo "copy.txt: $(wc -c <copy.txt) bytes" || echo "copy.txt: not made"
    cat said
}
