// The tour script: its usage errors, which ends of a stop's program fail the tour, and the trace
// tour's fold of one-byte reads. Most tours here run a few of the real stops, from a link to the
// script in a scratch folder, over stub programs.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draws.h"
#include "pictures.h"
#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::run_program;
using support::RunOptions;
using support::RunResult;
using support::ScratchDir;

constexpr const char *USAGE = "usage: tour.sh [--trace] [--stop PROGRAM]... BIN_DIR";
constexpr const char *FINISHED = "\nTour finished.\n";

RunResult run_tour(const std::string &script, const std::vector<std::string> &args,
                   RunOptions options = {})
{
    options.args = {script};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.timeout = std::chrono::seconds(60);
    return run_program("/bin/bash", options);
}

// A tour of only the named stops of scripts/tour.d, in `dir`, with the trace machinery beside it;
// returns its script.
std::string partial_tour(const ScratchDir &dir, const std::vector<std::string> &stops)
{
    fs::create_directory(dir / "tour.d");
    fs::create_symlink(fs::path(TOUR_DIR) / "tour.sh", dir / "tour.sh");
    fs::create_symlink(fs::path(TOUR_DIR) / "tour_trace.sh", dir / "tour_trace.sh");
    for (const std::string &stop : stops) {
        fs::create_symlink(fs::path(TOUR_DIR) / "tour.d" / stop, dir / "tour.d" / stop);
    }
    return dir / "tour.sh";
}

// A program of the tour's name that is a shell script.
void write_stub(const ScratchDir &dir, const std::string &name, const std::string &body)
{
    fs::create_directories(dir / "bin");
    dir.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(dir / "bin" / name, fs::perms::owner_all);
}

TEST(Tour, RefusesAUsageErrorWithStatus2BeforeAnyStop)
{
    const ScratchDir empty;
    const std::string bin = support::program_path("poll");
    const std::string bin_dir = fs::path(bin).parent_path();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--trace"},
        {(empty / "missing").string()},
        {empty.path().string()}, // a folder without the programs
        {bin_dir, bin_dir},
        {"--tarce", bin_dir}, // an unknown option
        {"--stop"},
        {"--stop", "nosuchprogram", bin_dir},
    };
    for (const std::vector<std::string> &args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        RunResult result = run_tour(fs::path(TOUR_DIR) / "tour.sh", args);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(USAGE), std::string::npos) << result.err;
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 2);
    }
}

// nodestack's stop runs nodestack; dirdump's runs `dirdump .` and `dirdump missing`, which fails on
// purpose with status 1.
TEST(Tour, FailsWhenAStopsProgramIsMissingOrEndsOtherwiseThanMeant)
{
    const std::string dirdump_as_meant = "[ \"$1\" = missing ] && exit 1; exit 0";
    struct Case {
        const char *name;
        const char *nodestack; // the stub's body; nullptr: no nodestack in the folder
        std::string dirdump;
        const char *report; // on standard error; nullptr: the tour finishes
    };
    const Case cases[] = {
        {"every run as meant", "exit 0", dirdump_as_meant, nullptr},
        {"killed by a signal", "kill -SEGV $$", dirdump_as_meant,
         "tour: nodestack was killed by SIGSEGV, where the tour expects status 0\n"},
        {"missing", nullptr, dirdump_as_meant,
         "/bin/nodestack is missing: this stop is left out\n"},
        {"a failure that is not meant", "exit 0", "exit 1",
         "tour: dirdump ended with status 1, where the tour expects status 0\n"},
        {"no failure where one is meant", "exit 0", "exit 0",
         "tour: dirdump ended with status 0, where the tour expects status 1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchDir dir;
        const std::string script = partial_tour(dir, {"50-nodestack.sh", "61-dirdump.sh"});
        if (c.nodestack != nullptr) {
            write_stub(dir, "nodestack", c.nodestack);
        }
        write_stub(dir, "dirdump", c.dirdump);
        RunResult result = run_tour(script, {(dir / "bin").string()});
        // Both stops run whatever happens in the first.
        EXPECT_NE(result.out.find("==== nodestack"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("==== dirdump"), std::string::npos) << result.out;
        EXPECT_TRUE(result.exited);
        if (c.report == nullptr) {
            EXPECT_TRUE(result.out.ends_with(FINISHED)) << result.out;
            EXPECT_EQ(result.status, 0) << result.err;
        } else {
            EXPECT_EQ(result.out.find(FINISHED), std::string::npos) << result.out;
            EXPECT_NE(result.err.find(c.report), std::string::npos) << result.err;
            EXPECT_EQ(result.status, 1);
        }
    }
}

// --stop runs the stops it names, in the tour's order, and no other.
TEST(Tour, RunsOnlyTheStopsItIsGiven)
{
    const ScratchDir dir;
    const std::string script =
        partial_tour(dir, {"50-nodestack.sh", "51-slotstack.sh", "61-dirdump.sh"});
    write_stub(dir, "nodestack", "exit 0");
    write_stub(dir, "slotstack", "exit 0");
    write_stub(dir, "dirdump", "exit 3");
    RunResult result =
        run_tour(script, {"--stop", "slotstack", "--stop", "nodestack", (dir / "bin").string()});
    // Both are found first, since a stop that is not found compares as the last.
    const size_t nodestack = result.out.find("==== nodestack");
    const size_t slotstack = result.out.find("==== slotstack");
    ASSERT_NE(nodestack, std::string::npos) << result.out;
    ASSERT_NE(slotstack, std::string::npos) << result.out;
    EXPECT_LT(nodestack, slotstack) << result.out;
    EXPECT_EQ(result.out.find("==== dirdump"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with(FINISHED)) << result.out;
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0) << result.err;
}

// recordwatch's four children each send 16 bytes, which the parent reads one at a time. The trace
// shows the first 6 reads of each run from one descriptor and folds the rest of that run, so
// every byte of every descriptor is either shown or counted in a fold right after its own run. The
// run of five processes is drawn, as timeline/recordwatch.svg beside the programs' folder.
TEST(Tour, TraceFoldsOneByteReadsOnlyWithinARunFromOneDescriptor)
{
    if (!support::have_strace()) {
        return;
    }
    const ScratchDir dir;
    const std::string script = partial_tour(dir, {"11-recordwatch.sh"});
    fs::create_directory(dir / "bin");
    fs::create_symlink(support::program_path("recordwatch"), dir / "bin" / "recordwatch");
    fs::create_symlink(support::program_path("timeline"), dir / "bin" / "timeline");
    RunOptions options;
    options.fixed_clock(support::clock_for_instant_children());
    RunResult result = run_tour(script, {"--trace", (dir / "bin").string()}, options);
    ASSERT_TRUE(result.exited);
    ASSERT_EQ(result.status, 0) << result.err;

    static const std::regex read_line(R"(parent   read\((\d+), .*, 1\) = 1)");
    static const std::regex fold_line(
        R"(parent   \.\.\. and (\d+) more one-byte reads like these)");
    std::map<int, int> bytes; // read from each descriptor, shown or folded
    int run_fd = -1;
    int run = 0;
    int folds = 0;
    std::smatch match;
    for (const std::string &line : support::split_lines(result.out)) {
        if (std::regex_match(line, match, read_line)) {
            int fd = std::stoi(match[1]);
            run = fd == run_fd ? run + 1 : 1;
            run_fd = fd;
            ++bytes[fd];
            continue;
        }
        if (std::regex_match(line, match, fold_line)) {
            SCOPED_TRACE(line);
            EXPECT_EQ(run, 6) << "a fold follows the first 6 reads of its run";
            bytes[run_fd] += std::stoi(match[1]);
            ++folds;
        }
        run_fd = -1;
        run = 0;
    }
    EXPECT_GT(folds, 0) << result.out;
    EXPECT_EQ(bytes, (std::map<int, int>{{3, 16}, {5, 16}, {7, 16}, {9, 16}})) << result.out;

    const fs::path picture = dir / "timeline" / "recordwatch.svg";
    EXPECT_NE(result.out.find("\n--- timeline: " + picture.string() + "\n"), std::string::npos)
        << result.out;
    const std::string svg = support::read_file(picture);
    for (const char *lane : {">parent<", ">child 0<", ">child 1<", ">child 2<", ">child 3<"}) {
        EXPECT_NE(svg.find(lane), std::string::npos) << lane;
    }
    if (support::have_picture_tools()) {
        support::expect_picture_renders(picture);
    }
}

// The trace tour prints what the timeline drawer lists of a trace and draws its picture: on the
// server's committed trace, whose calls the tour hides none of, the two agree line for line, and
// the picture is the committed one.
TEST(Tour, TraceViewIsTheDrawersListingOfTheTrace)
{
    const ScratchDir dir;
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "scratch" / "run");
    fs::create_symlink(support::program_path("timeline"), dir / "bin" / "timeline");
    const fs::path committed = fs::path(TOUR_DIR).parent_path() / "request_server";
    fs::copy_file(committed / "timeline.trace", dir / "scratch" / "run" / "all");
    const std::string calls = "socket,bind,listen,accept,accept4,clone,clone3,fork,openat,read,"
                              "sendto,close";
    dir.write("view.sh", "bin=$1/bin scratch=$1/scratch program=sockserve\n"
                         "stop_fails() { printf 'tour: %s\\n' \"$*\" >&2; }\n"
                         "source \"$2/tour_trace.sh\"\n"
                         "trace_calls " +
                             calls +
                             " SIGTERM 'the note'\n"
                             "pending_trace=$scratch/run\n"
                             "print_trace\n");
    RunOptions options;
    options.args = {(dir / "view.sh").string(), dir.path().string(), TOUR_DIR};
    RunResult view = run_program("/bin/bash", options);
    RunOptions listing;
    listing.args = {"--text", (committed / "timeline.trace").string()};
    RunResult listed = run_program("timeline", listing);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const fs::path picture = dir / "timeline" / "sockserve.svg";
    support::expect_end(view,
                        "--- strace -e trace=" + calls + "\n--- the note\n" + listed.out +
                            "--- timeline: " + picture.string() + "\n---\n",
                        0);
    EXPECT_TRUE(support::read_file(picture) == support::read_file(committed / "timeline.svg"));
}

// The trace tour draws with the timeline drawer beside the programs, and refuses to start without
// it.
TEST(Tour, TraceTourNeedsTheTimelineDrawer)
{
    if (!support::have_strace()) {
        return;
    }
    const ScratchDir dir;
    const std::string script = partial_tour(dir, {"50-nodestack.sh"});
    write_stub(dir, "nodestack", "exit 0");
    RunResult result = run_tour(script, {"--trace", (dir / "bin").string()});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "tour: the trace tour draws its timelines with " +
                              (dir / "bin" / "timeline").string() + ", which is not built\n");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
}

} // namespace
