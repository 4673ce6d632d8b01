// The ways in which a program's standard output takes nothing, for tests that the program notices:
// a device that is always full, and a descriptor that is not open.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"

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

// What a program says on standard error when its output is lost so.
inline std::string stdout_report(const LostOutput &lost)
{
    return "stdout: " + std::string(lost.reason) + "\n";
}

// Runs `program` in a fresh folder under a clock fixed at `seconds`, once for each lost output: it
// must report the failed write as "stdout: <reason>" and end with `status`, and still leave the
// file `name` holding `contents`.
inline void expect_lost_output_reported(std::string_view program, long seconds, int status,
                                        std::string_view name, const std::string &contents)
{
    for (const LostOutput &lost : LOST_OUTPUTS) {
        SCOPED_TRACE(lost.what);
        ScratchDir dir;
        RunOptions options = clocked_run_in(dir.path(), seconds);
        lose_output(options, lost);
        expect_end(run_program(program, options), "", status, stdout_report(lost));
        EXPECT_EQ(dir.read(name), contents);
    }
}

} // namespace support
