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
    static_assert(NAME_SIZE - 1 == 7, "the width of %7s is the name field's capacity");
    int converted = fscanf(stream, "%d %7s", count, name);
    // The rest of an over-long word is skipped, then the white space up to the next line, unless
    // the input has ended; the skip's own result tells nothing that the next read does not.
    if (converted == 2 && fscanf(stream, "%*[^ \t\n\v\f\r]") != EOF) {
        [[maybe_unused]] int skipped = fscanf(stream, " ");
    }
    return converted;
}
