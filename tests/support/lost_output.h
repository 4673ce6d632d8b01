// The ways in which a program's standard output takes nothing, for tests that the program notices:
// a device that is always full, and a descriptor that is not open.
#pragma once

#include "process.h"

namespace support {

struct LostOutput {
    const char *what;
    const char *stdout_path; // empty: standard output is closed instead
    const char *reason;      // the text that perror gives for the failed write
};

inline const LostOutput LOST_OUTPUTS[] = {
    {"a full device", "/dev/full", "No space left on device"},
    {"a closed standard output", "", "Bad file descriptor"},
};

inline void lose_output(RunOptions &options, const LostOutput &lost)
{
    options.stdout_path = lost.stdout_path;
    options.close_stdout = *lost.stdout_path == '\0';
}

} // namespace support
