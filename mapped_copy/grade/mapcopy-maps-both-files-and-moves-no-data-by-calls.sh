# case: mapcopy maps the whole source read-only and the destination read-write, both shared
# program: mapcopy
# needs: strace
# expected:
#   status 0
#   the source: mapped whole, read-only and shared
#   the destination: mapped whole, for reading and writing, shared
#   bytes that read or write calls moved: at most 1
#   copy: 10000 bytes, the source's
# strace notes every call on the two files, named whole so that it knows their opens: the copy
# must go through the mappings, with at most the one byte that grows the destination written.

# shellcheck source=/dev/null # copy.bash is checked on its own
source "$WHAT_IF_SOURCE/mapped_copy/grade/copy.bash"
set_up "a source of 10000 bytes copied onto a file of 2 bytes, under strace"
make_source source 10000
printf XX >copy
cp copy old
strace -f -o trace -P "$PWD/source" -P "$PWD/copy" mapcopy "$PWD/source" "$PWD/copy"
echo "status $?"
awk '
  { sub(/^[0-9]+ +/, "") }
  /^open(at)?\(.* = [0-9]+$/ {
    file[$NF] = /"[^"]*\/source"/ ? "source" : "copy"
  }
  /^mmap\(.* = 0x[0-9a-f]+$/ {
    call = $0
    sub(/^mmap\(/, "", call)
    sub(/\) = .*/, "", call)
    split(call, argument, ", ")
    shared = argument[4] ~ /(^|\|)MAP_SHARED(\||$)/ && argument[4] !~ /MAP_PRIVATE/
    if (argument[2] == 10000 && argument[6] == 0 && shared)
      mapped[file[argument[5]]] = mapped[file[argument[5]]] " " argument[3]
  }
  /^(p?readv?|p?writev?|p(read|write)(64|v2)|sendfile|copy_file_range|splice)\(.* = [0-9]+$/ {
    moved += $NF
  }
  END {
    print "the source: " (mapped["source"] == " PROT_READ" ? \
      "mapped whole, read-only and shared" : "shared mappings of it whole:" mapped["source"])
    print "the destination: " (mapped["copy"] == " PROT_READ|PROT_WRITE" ? \
      "mapped whole, for reading and writing, shared" : \
      "shared mappings of it whole:" mapped["copy"])
    print "bytes that read or write calls moved: " (moved <= 1 ? "at most 1" : moved)
  }' trace
show_copy source copy old | sed "s/^  //"
