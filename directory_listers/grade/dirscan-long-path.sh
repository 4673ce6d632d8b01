# case: dirscan lists or refuses a folder whose path is longer than 254 characters, without a crash
# program: dirscan
# expected:
#   a path of 272 characters: listed, or refused with a report
# The implementer chooses whether such a path is used or refused; copied unbounded into a buffer
# of 255 bytes, it would overrun it.
set_up "a folder at the end of a path of 272 characters"
path=$(printf 'a-long-folder-%02d/' {1..16})
mkdir -p "$path"
touch "$path/inside"
# The braces keep the shell's own report of a crash off standard error.
{ dirscan "$path" >out.txt 2>err.txt; } 2>/dev/null
status=$?
if [ "$status" = 0 ] && [ "$(paste -s -d ' ' out.txt)" = "inside .. ." ]; then
  outcome="listed, or refused with a report"
elif [ "$status" -le 123 ] && [ ! -s out.txt ] && [ -s err.txt ]; then
  outcome="listed, or refused with a report"
else
  outcome="status $status, $(wc -l <out.txt) lines printed"
fi
echo "a path of ${#path} characters: $outcome"
