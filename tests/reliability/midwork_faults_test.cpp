// Faults in the middle of work: a call fails after the same call has already worked, and each
// program must end as its failure table says, without a crash, after exactly the output that came
// before, and without damaging a file that was already complete. Sweeps go through every use of the
// call until the run gets through.
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draws.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using support::Failure;
using support::run_program;
using support::RunOptions;
using support::RunResult;
using support::ScratchDir;

// The parent reads a pipe one byte per call. When a read fails after some bytes of a message came
// through, the watcher reports it and ends with status 1 right after the bytes it printed: the
// event line of the first pipe it serves, then one item for each byte read before.
TEST(MidworkFaults, WatchersReportAReadThatFailsInTheMiddleOfAMessage)
{
    const long clock = support::clock_for_instant_children();
    ASSERT_GT(clock, 0);
    // The first pipe served holds at least the child's first write: the argument for poll, the
    // whole cleared record, starting with the lifetime 0, for recordwatch.
    struct Program {
        const char *name;
        const char *margin; // around the event line
        const char *items[4];
    };
    const Program programs[] = {
        {"poll", "  ", {"[68]", "[65]", "[6C]", "[6C]"}},
        {"recordwatch", " ", {"[ 0]", "[ 0]", "[ 0]", "[ 0]"}},
    };
    for (const Program &program : programs) {
        for (long at = 2; at <= 5; ++at) {
            SCOPED_TRACE(std::string(program.name) + ", read " + std::to_string(at));
            RunOptions options;
            options.args = {"hello"};
            options.fixed_clock(clock);
            options.fail(Failure{.call = "read", .error = "EIO", .at = at});
            RunResult result = run_program(program.name, options);
            EXPECT_EQ(result.err, "read: Input/output error\n");
            EXPECT_TRUE(result.exited);
            EXPECT_EQ(result.status, 1);
            std::string items;
            for (long i = 0; i < at - 1; ++i) {
                items += program.items[i];
            }
            // Five event columns, 40 characters in all, between the margins.
            const std::regex ending(
                std::string(program.margin) + "fd=[0-9]+; events: [A-Z ]{40}" + program.margin +
                std::regex_replace(items, std::regex(R"([\[\]])"), R"(\$&)") + "$");
            EXPECT_TRUE(std::regex_search(result.out, ending)) << result.out;
        }
    }
}

} // namespace
