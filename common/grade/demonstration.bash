# Shared by the cases of the programs that run one fixed demonstration: a whole run, whose lines
# (and file) are the contract, and whether arguments, which these programs ignore, change them.

# demonstrated FILE COMMAND...: prints COMMAND's standard output and status, whether it wrote on
# standard error and, unless FILE is -, what it left in FILE; then whether COMMAND run again with
# two arguments, in a new folder, prints the same lines and leaves the same FILE.
demonstrated() {
  local file=$1 status same
  shift
  "$@" >out.txt 2>err.txt
  status=$?
  cat out.txt
  echo "status $status"
  if [ -s err.txt ]; then echo "standard error: some lines"; else echo "standard error: none"; fi
  mkdir arguments
  (cd arguments && "$@" one two >out.txt 2>&1)
  cmp -s arguments/out.txt out.txt
  same=$?
  if [ "$file" = - ]; then
    [ "$same" = 0 ] && echo "with arguments: the same lines" || echo "with arguments: other lines"
    return
  fi
  echo "$file:"
  cat "$file"
  if [ "$same" = 0 ] && cmp -s "arguments/$file" "$file"; then
    echo "with arguments: the same lines and file"
  else
    echo "with arguments: other lines or another file"
  fi
}
