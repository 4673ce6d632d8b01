# Sourced by the experiments beside it: chainlist reads back lines that it never wrote.

# feed_test_file FILE: makes test.txt a FIFO, and in the background a second process that takes
# the lines that chainlist writes there and then gives it the lines of FILE when it opens the file
# again to read it back.
feed_test_file() {
  mkfifo test.txt
  {
    cat test.txt >/dev/null
    cat "$1" >test.txt
  } &
}
