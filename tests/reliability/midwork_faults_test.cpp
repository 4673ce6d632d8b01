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

constexpr long SEED = 1'700'000'000;
// More uses than any run makes: a sweep that reaches it never got through.
constexpr long SWEEP_LIMIT = 100;

RunResult run_in(const ScratchDir &dir, const char *program, const Failure *failure)
{
    RunOptions options;
    options.work_dir = dir.path();
    options.fixed_clock(SEED);
    if (failure != nullptr) {
        options.fail(*failure);
    }
    return run_program(program, options);
}

// The number of whole lines that `out` shares with the start of `full`, or -1 when `out` is not
// such a start.
int shared_lines(const std::string &out, const std::string &full)
{
    if (full.compare(0, out.size(), out) != 0 || (!out.empty() && out.back() != '\n')) {
        return -1;
    }
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// chainlist ends silently with status 1 whichever node cannot be allocated, and a failure while it
// reads test.txt back (no stream, or no node for a record) leaves the file as written.
TEST(MidworkFaults, ChainlistKeepsItsFileWhateverFailsWhileReadingItBack)
{
    constexpr long NODE_SIZE = 32;       // a value, two links and an 8-byte name
    constexpr int BEFORE_READ_BACK = 45; // through the heading "Read from file test.txt:"
    ScratchDir reference_dir;
    const RunResult reference = run_in(reference_dir, "chainlist", nullptr);
    ASSERT_EQ(reference.status, 0);
    const std::string file = reference_dir.read("test.txt");

    struct Case {
        std::string what;
        Failure failure;
        int status;
    };
    std::vector<Case> cases = {
        {"the stream to read back", {.call = "fopen", .error = "ENOENT", .at = 2}, 5}};
    for (long at = 1; at < SWEEP_LIMIT; ++at) {
        cases.push_back({"node " + std::to_string(at),
                         {.call = "malloc", .error = "ENOMEM", .at = at, .size = NODE_SIZE},
                         1});
    }
    int during_read_back = 0;
    bool got_through = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        RunResult result = run_in(dir, "chainlist", &c.failure);
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        if (result.status == 0) {
            EXPECT_EQ(result.out, reference.out);
            got_through = true;
            break;
        }
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, "");
        int lines = shared_lines(result.out, reference.out);
        EXPECT_GE(lines, 0) << result.out;
        if (lines == BEFORE_READ_BACK) {
            EXPECT_EQ(dir.read("test.txt"), file);
            ++during_read_back;
        }
    }
    EXPECT_TRUE(got_through);
    // The stream, and the first node and at least one later node of the list read back.
    EXPECT_GE(during_read_back, 3);
}

// The destination's mapping fails after the source is mapped: mapcopy reports it, the source never
// changes and the destination keeps the bytes it had (one that had to grow for the copy is longer
// now, by zero bytes only).
TEST(MidworkFaults, MapcopyKeepsBothFilesWhenTheDestinationCannotBeMapped)
{
    const std::string source = "the source, which must never change\n";
    struct Case {
        const char *what;
        std::string destination;
    };
    const Case cases[] = {
        {"a shorter destination", "short"},
        {"a destination as long", std::string(source.size(), 'd')},
        {"a longer destination", std::string(3 * source.size(), 'L')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("source", source);
        dir.write("destination", c.destination);
        RunOptions options;
        options.work_dir = dir.path();
        options.args = {"source", "destination"};
        options.fail(Failure{.call = "mmap", .error = "ENOMEM", .at = 2});
        RunResult result = run_program("mapcopy", options);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "mmap destination: Cannot allocate memory\n");
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(dir.read("source"), source);
        std::string after = dir.read("destination");
        ASSERT_EQ(after.size(), std::max(c.destination.size(), source.size()));
        EXPECT_EQ(after.substr(0, c.destination.size()), c.destination);
        EXPECT_EQ(after.find_first_not_of('\0', c.destination.size()), std::string::npos);
    }
}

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
