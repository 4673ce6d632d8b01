// The ways in which a program's standard output takes nothing, for tests that the program notices:
// a device that is always full, a descriptor that is not open, and a file that has reached the
// file-size limit.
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
    bool size_limited = false;
};

inline const LostOutput LOST_OUTPUTS[] = {
    {"a full device", "/dev/full", "No space left on device"},
    {"a closed standard output", "", "Bad file descriptor"},
    {"a file at the file-size limit", "stdout.txt", "File too large", true},
};

// `room`: the file-size limit, where it is the limit that takes the output, so that a file that
// the program must write still fits under it.
inline void lose_output(RunOptions &options, const LostOutput &lost, long room = 0)
{
    options.stdout_path = lost.stdout_path;
    options.close_stdout = *lost.stdout_path == '\0';
    if (lost.size_limited) {
        options.file_size_limit = room;
    }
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
        // The file fits under the limit exactly, and the longer output does not.
        lose_output(options, lost, static_cast<long>(contents.size()));
        expect_end(run_program(program, options), "", status, stdout_report(lost));
        EXPECT_EQ(dir.read(name), contents);
    }
}

// With standard output and standard error closed, `program`'s file `name` must not take the number
// of standard output: ended by `failure` while that file is still open, the program leaves it
// holding `contents` alone, none of its own output, and ends with `status`.
inline void expect_file_apart_from_closed_output(std::string_view program, long seconds,
                                                 const Failure &failure, int status,
                                                 std::string_view name, const std::string &contents)
{
    ScratchDir dir;
    RunOptions options = clocked_run_in(dir.path(), seconds);
    options.close_stdout = true;
    options.close_stderr = true;
    options.fail(failure);
    expect_end(run_program(program, options), "", status);
    EXPECT_EQ(dir.read(name), contents);
}

} // namespace support
