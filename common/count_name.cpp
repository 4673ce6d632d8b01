#include <ctype.h>
#include <stdlib.h>

#include "count_name.h"

namespace {

// Room for a sign, more digits than a long holds, and the terminator: past that many digits the
// number is beyond a long's range already, and further digits leave strtol's result as it is.
constexpr size_t COUNT_TEXT_SIZE = 1 + 21 + 1;

// Reads the count as %d does: blanks, an optional sign, then every digit, the byte after them
// left for the next read. Its digits go through strtol, which, unlike %d, is defined for a number
// out of range: it gives the nearest end of a long's range, and the cut to an int below keeps
// what glibc's %d stores. Returns 1 with the count, 0 when no digit came (the byte that is not one
// left unread), EOF when the input ends before anything but blanks.
int read_count(FILE *stream, int *count)
{
    int c = fgetc(stream);
    while (isspace(c)) {
        c = fgetc(stream);
    }
    if (c == EOF) {
        return EOF;
    }
    char text[COUNT_TEXT_SIZE];
    size_t length = 0;
    if (c == '-' || c == '+') {
        text[length++] = static_cast<char>(c);
        c = fgetc(stream);
    }
    const size_t sign_length = length;
    bool any_digit = false;
    for (; isdigit(c); c = fgetc(stream)) {
        any_digit = true;
        // Leading zeros add nothing to the number.
        bool leading_zero = c == '0' && length == sign_length;
        if (!leading_zero && length < sizeof text - 1) {
            text[length++] = static_cast<char>(c);
        }
    }
    // Pushing back the end of the input does nothing, as it should.
    (void)ungetc(c, stream);
    if (!any_digit) {
        return 0;
    }
    text[length] = '\0';
    *count = static_cast<int>(strtol(text, nullptr, 10));
    return 1;
}

} // namespace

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
    int converted = read_count(stream, count);
    if (converted != 1) {
        return converted;
    }
    // The width of %7s keeps the word inside the field, leaving the byte of its terminator.
    static_assert(NAME_SIZE - 1 == 7, "the width of %7s is the name field's capacity");
    if (fscanf(stream, "%7s", name) == 1) {
        converted = 2;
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
