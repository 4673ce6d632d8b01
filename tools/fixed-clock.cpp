// fixed-clock, a learner's tool: runs a command whose time() answers with a fixed number of
// seconds, so that the draws a program seeds from the clock are the same on every run. It preloads
// the fixed-clock library (fixed-clock-preload.cpp) into the command. Usage: fixed-clock SECONDS
// COMMAND [ARG...]; status 2 on a usage error, else the command's own.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "preload.h"

static constexpr char USAGE[] = "Usage: fixed-clock SECONDS COMMAND [ARG...]\n";

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc < 3) {
        usage_error("fixed-clock: a number of seconds and a command are needed", USAGE);
    }
    // Digits alone, after a minus sign if any: strtoll would take a blank or a plus before them.
    const char *digits = argv[1][0] == '-' ? argv[1] + 1 : argv[1];
    errno = 0;
    (void)strtoll(argv[1], nullptr, 10);
    if (*digits == '\0' || strspn(digits, "0123456789") != strlen(digits) || errno == ERANGE) {
        usage_error("fixed-clock: SECONDS must be a whole number", USAGE);
    }
    setenv("FIXED_TIME", argv[1], 1);
    preload_library("fixed-clock", "libfixed_clock.so");
    run_command("fixed-clock", argv + 2);
}
