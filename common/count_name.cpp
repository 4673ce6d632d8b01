#include <stdlib.h>

#include "count_name.h"

void random_name(char *name)
{
    for (int i = 0; i < NAME_SIZE - 1; ++i) {
        name[i] = static_cast<char>('a' + rand() % 25);
    }
    name[NAME_SIZE - 1] = '\0';
}

int write_count_name(FILE *stream, int count, const char *name)
{
    return fprintf(stream, "%d %s\n", count, name);
}

int read_count_name(FILE *stream, int *count, char *name)
{
    // The width of %7s keeps the word inside the field, leaving the byte of its terminator.
    static_assert(NAME_SIZE - 1 == 7, "the width of %7s is the name field's capacity");
    int converted = fscanf(stream, "%d %7s", count, name);
    if (converted == 2) {
        // What is left of an over-long word, then the white space up to the next line; at the end
        // of the input there is nothing left to skip.
        if (fscanf(stream, "%*[^ \t\n\v\f\r]") != EOF) {
            // The record is read whatever follows it, and an end met here is met again by the next
            // read, which reports it: the result is not needed.
            [[maybe_unused]] int skipped = fscanf(stream, " ");
        }
    }
    return converted;
}
