// The usual set-up and the usual check of a run whose output a test works out in advance.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "process.h"

namespace support {

// Options for a run in `dir` under a clock fixed at `seconds`.
inline RunOptions clocked_run_in(const std::filesystem::path &dir, long seconds)
{
    RunOptions options;
    options.work_dir = dir;
    options.fixed_clock(seconds);
    return options;
}

// The run wrote exactly `out` and `err` (nothing, unless given) and ended by itself with `status`,
// and no process that it started still held its output at the time limit.
inline void expect_end(const RunResult &result, const std::string &out, int status,
                       const std::string &err = "")
{
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, status);
    EXPECT_FALSE(result.timed_out) << "a process of the run outlived the time limit";
}

// For a test, or a row of one, that needs what this machine may lack (a mount, valgrind, /proc):
// the test is reported as skipped for `reason`, and the caller goes on with its other rows. In CI
// (CI=true, as root), where all of it must work, the test fails instead.
inline void skip_or_fail_in_ci(const std::string &reason)
{
    const char *ci = getenv("CI");
    if (ci != nullptr && std::string_view(ci) == "true" && geteuid() == 0) {
        ADD_FAILURE() << reason << ": CI, as root, must have it";
        return;
    }
    GTEST_SKIP() << reason;
}

// Whether strace is on PATH; where it is not, the caller's test is skipped (failing in CI).
inline bool have_strace()
{
    if (!find_on_path("strace").empty()) {
        return true;
    }
    skip_or_fail_in_ci("strace is not installed; on Debian: apt-get install strace");
    return false;
}

} // namespace support
