// The usual set-up and the usual check of a run whose output a test works out in advance.
#pragma once

#include <filesystem>
#include <string>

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

// The run wrote exactly `out` and `err` (nothing, unless given) and ended by itself with `status`.
inline void expect_end(const RunResult &result, const std::string &out, int status,
                       const std::string &err = "")
{
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, status);
}

} // namespace support
