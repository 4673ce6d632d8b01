# what-if: the file is closed without a look at fclose's result
# program: proftable
# reason: the lines wait in the stream's buffer, so a write that does not reach the file shows only at fclose.
# guarded:
#   Could not write file professions.txt
#   status 3
#   lines in the file: 6
# variant:
#   Number of lines in professions.txt is 6
#   status 0
#   lines in the file: 6

# The limit cuts the file after 6 of its 8 lines of 10 bytes.
set_up "a file-size limit of 60 bytes"
prlimit --fsize=60 proftable | grep -e '^Could not' -e '^Number of lines'
echo "status ${PIPESTATUS[0]}"
echo "lines in the file: $(wc -l <professions.txt)"
