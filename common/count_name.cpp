#include <stdlib.h>

#include "count_name.h"

void random_name(char *name)
{
    for (int i = 0; i < NAME_SIZE - 1; ++i) {
        name[i] = static_cast<char>('a' + rand() % 25);
    }
    name[NAME_SIZE - 1] = '\0';
}

void write_count_name(FILE *stream, int count, const char *name)
{
    fprintf(stream, "%d %s\n", count, name);
}

int read_count_name(FILE *stream, int *count, char *name)
{
    // The width keeps the word inside the field; it must stay NAME_SIZE - 1.
    int converted = fscanf(stream, "%d %7s", count, name);
    if (converted == 2) {
        // What is left of an over-long word, then the white space up to the next line.
        (void)fscanf(stream, "%*[^ \t\n\v\f\r]");
        (void)fscanf(stream, " ");
    }
    return converted;
}
