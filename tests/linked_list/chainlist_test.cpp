// chainlist end to end: the run's 49 lines computed from the seed, "test.txt", and its statuses.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "draws.h"
#include "failing_calls.h"
#include "full_file_system.h"
#include "header.h"
#include "lost_output.h"
#include "process.h"
#include "run_checks.h"

namespace {

using support::clocked_run_in;
using support::expect_end;
using support::FailingRun;
using support::Failure;
using support::run_program;
using support::RunOptions;
using support::ScratchDir;

using support::chainlist_run;
using support::first_lines;

// The seed of the runs that do not end normally.
constexpr long SEED = 77;

TEST(Chainlist, PrintsEachStepOfTheRunAndLeavesTheSortedListInTestTxt)
{
    struct Case {
        const char *what;
        long seed;
        const char *earlier_file; // null: no "test.txt" before the run
    };
    const Case cases[] = {
        {"the clock of the committed transcript", support::GOLDEN_CLOCK, nullptr},
        // Two equal values among the four, whose order the exchanges reverse where a stable sort
        // or one that exchanges only with the smallest value would keep it.
        {"equal values", 2263, nullptr},
        {"a longer test.txt before", 5, "1 a\n2 b\n3 c\n4 d\n5 e\n6 f\n7 g\n8 h\n9 i\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.earlier_file != nullptr) {
            dir.write("test.txt", c.earlier_file);
        }
        RunOptions options = clocked_run_in(dir.path(), c.seed);
        options.args = {"ignored"};
        auto result = run_program("chainlist", options);

        support::ChainlistRun expected = chainlist_run(c.seed);
        expect_end(result, expected.out, 0);
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 49);
        EXPECT_EQ(dir.read("test.txt"), expected.file);
    }
}

// The `at`th allocation of a node fails; the C library's own allocations are of other sizes.
Failure node_allocation(long at)
{
    return {.call = "malloc", .error = "ENOMEM", .at = at, .size = sizeof(LinkedList)};
}

// Each failure ends the run at once, silently, after the lines written before it: 7 through the
// first listing, 43 through the writing heading, 45 through the reading heading, when test.txt is
// complete and stays so.
TEST(Chainlist, EndsWithTheStatusOfItsFailureAfterWhatItPrintedBefore)
{
    const support::ChainlistRun run = chainlist_run(SEED);
    auto after = [&](int lines) { return first_lines(run.out, lines); };
    std::vector<FailingRun> rows = {
        {"test.txt cannot be created", std::nullopt,
         [](const ScratchDir &dir, RunOptions &) {
             std::filesystem::create_directory(dir / "test.txt");
         },
         after(43), 4, std::nullopt},
        // The lines reach the file when fclose flushes them: there the write fails.
        {"test.txt on a full device", std::nullopt,
         [](const ScratchDir &dir, RunOptions &) {
             std::filesystem::create_symlink("/dev/full", dir / "test.txt");
         },
         after(43), 4, std::nullopt},
        // Past the limit a write fails, as on a full disk, instead of ending the run.
        {"test.txt at the file-size limit", std::nullopt,
         [](const ScratchDir &, RunOptions &options) { options.file_size_limit = 0; }, after(43), 4,
         ""},
        {"test.txt cannot be closed",
         Failure{.call = "fclose", .error = "ENOSPC"},
         {},
         after(43),
         4,
         std::nullopt},
        {"test.txt cannot be read back",
         Failure{.call = "fopen", .error = "ENOENT", .at = 2},
         {},
         after(45),
         5,
         run.file},
    };
    // Ten nodes come from the heap: 1 to 5 for the working list, before anything is printed, 6 for
    // add_head, and 7 to 10 for the four records read back. Past the last one nothing fails, and
    // the run gets through.
    constexpr long NODES = 10;
    for (long at = 1; at <= NODES; ++at) {
        const int lines = at <= 5 ? 0 : at == 6 ? 7 : 45;
        rows.push_back({"node " + std::to_string(at),
                        node_allocation(at),
                        {},
                        after(lines),
                        1,
                        lines == 45 ? std::optional(run.file) : std::nullopt});
    }
    rows.push_back(
        {"no node after the last", node_allocation(NODES + 1), {}, after(49), 0, run.file});
    support::expect_failing_runs("chainlist", SEED, "test.txt", rows);
}

TEST(Chainlist, EndsAsForAFileThatCannotBeCreatedOnAFullFileSystem)
{
    support::expect_end_on_full_file_system("chainlist", SEED,
                                            first_lines(chainlist_run(SEED).out, 43), 4);
}

// The file opened while standard output is closed is not where the listing goes: ended by a close
// that fails and leaves test.txt open, the run leaves the list there alone.
TEST(Chainlist, KeepsItsListingOutOfTestTxtWhenStandardOutputIsClosed)
{
    support::expect_file_apart_from_closed_output("chainlist", SEED,
                                                  Failure{.call = "fclose", .error = "ENOSPC"}, 4,
                                                  "test.txt", chainlist_run(SEED).file);
}

// The listing is buffered to the end, so it is there that a standard output that takes nothing
// shows; it is the one failure that chainlist reports.
TEST(Chainlist, FailsWhenItsListingCannotBeWritten)
{
    support::expect_lost_output_reported("chainlist", SEED, 6, "test.txt",
                                         chainlist_run(SEED).file);
}

} // namespace
