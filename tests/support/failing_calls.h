// A table of runs that a failing call or a prepared folder ends early, and the one loop that runs
// it: each row in a fresh folder, checked as expect_end does, and the program's file where a row
// says what it must hold.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"

namespace support {

struct FailingRun {
    std::string what;
    std::optional<Failure> failure;                                // none: the run is not failed
    std::function<void(const ScratchDir &, RunOptions &)> prepare; // empty: nothing to set up
    std::string out;                                               // the whole standard output
    int status;
    std::optional<std::string> file; // none: the file is not checked
};

// Runs `program` once per row under a clock fixed at `seconds`; `file_name` is the file in the
// working folder that a row's `file` describes.
inline void expect_failing_runs(std::string_view program, long seconds, std::string_view file_name,
                                const std::vector<FailingRun> &rows)
{
    for (const FailingRun &row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        RunOptions options = clocked_run_in(dir.path(), seconds);
        if (row.prepare) {
            row.prepare(dir, options);
        }
        if (row.failure) {
            options.fail(*row.failure);
        }
        expect_end(run_program(program, options), row.out, row.status);
        if (row.file) {
            EXPECT_EQ(dir.read(file_name), *row.file);
        }
    }
}

} // namespace support
