# Shared by the stacks' cases: a demonstration run, whose lines are the whole contract.

# demonstrated PROGRAM: prints PROGRAM's standard output and status, whether it wrote anything on
# standard error, and whether arguments change its lines.
demonstrated() {
  local status
  "$1" >out.txt 2>err.txt
  status=$?
  cat out.txt
  echo "status $status"
  if [ -s err.txt ]; then echo "standard error: some lines"; else echo "standard error: none"; fi
  if cmp -s out.txt <("$1" one two 2>&1); then
    echo "with arguments: the same lines"
  else
    echo "with arguments: other lines"
  fi
}
