// The count-name line and the random name that proftable and chainlist share.
#pragma once

#include <stdio.h>

// A name field: a word of at most 7 characters and its terminator.
constexpr int NAME_SIZE = 8;

// Fills `name` with 7 letters from 'a' to 'y', one rand() draw each, and its terminator.
void random_name(char *name);

// Writes the line as "%d %s\n" and returns what fprintf returns.
int write_count_name(FILE *stream, int count, const char *name);

// Reads one line as "%d %s\n" would, keeping the word within the field, and returns what fscanf
// returns: 2 for a whole record, less for a field not converted, EOF at the end.
int read_count_name(FILE *stream, int *count, char *name);
