// The count-name line and the random name that the record table and the linked list share.
#pragma once

#include <stdio.h>

// A name field: a word of at most 7 characters and its terminator.
constexpr int NAME_SIZE = 8;

// Fills `name` with 7 letters from 'a' to 'y', one rand() draw each, first letter first, and the
// terminator in the 8th byte.
void random_name(char *name);

// Writes "%d %s\n": the count, one space, the name up to its terminator, a line feed. Returns what
// fprintf returns: a negative number when the line could not be written.
int write_count_name(FILE *stream, int count, const char *name);

// Reads one line written by write_count_name, as fscanf with "%d %s\n" would, and returns what that
// fscanf would return: 2 when both fields were read, less when a field could not be converted, EOF
// at the end of the input. A word longer than 7 characters is cut to its first 7 and the rest of it
// skipped, so that `name` never overflows and the next read still starts on the next line. A count
// out of an int's range reads as glibc's %d gives it: strtol's value (the nearest end of a long's
// range for a number beyond it) cut to the low 32 bits.
int read_count_name(FILE *stream, int *count, char *name);
