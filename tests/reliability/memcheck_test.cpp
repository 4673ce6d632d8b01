// Every deterministic program under valgrind's memcheck: no invalid read or write, no jump on an
// uninitialised value and no uninitialised byte passed to a call, in the program and in every
// process that it forks, on its main path and on its failure paths. Every block that a process has
// not released when it ends is one that its program leaves to the end of the process on purpose:
// each case names them, and a block more is a leak.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draws.h"
#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::run_program;
using support::RunOptions;
using support::ScratchDir;

constexpr long SEED = 1'700'000'000;

struct Case {
    const char *name;
    const char *program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files = {}; // in the working folder first
    std::function<void(const ScratchDir &)> prepare = {};        // what else the folder needs
    int status = 0;
    bool instant_children = false; // a clock under which the watchers' children end at once
    // What each process still holds when it ends, as valgrind counts it: the blocks that the
    // program leaves to the end of the process by design, and no others.
    const char *left = "0 bytes in 0 blocks";
};

// nodestack: the node that still holds 1 (an int and a pointer).
constexpr const char *NODE_LEFT = "16 bytes in 1 blocks";
// chainlist: all but the first of the working list's four last nodes, and the four nodes of the
// list read back from test.txt; each LinkedList node takes 32 bytes.
constexpr const char *LISTS_LEFT = "224 bytes in 7 blocks";
// poll and recordwatch: the parent's four pollfd entries, in use until the process ends, and each
// child's copy of them, which it never touches.
constexpr const char *ENTRIES_LEFT = "32 bytes in 1 blocks";

constexpr const char *SOURCE = "bytes to be copied\n"; // mapcopy's source, where it has one

// One folder for both runs of a case, so that the listers print the same inode numbers in each.
void link_listed_folder(const ScratchDir &dir)
{
    static const ScratchDir listed;
    for (const char *name : {"b", "A", "c", ".hidden", "!first"}) {
        listed.write(name, "");
    }
    fs::create_directories(listed / "folder");
    fs::create_directory_symlink(listed.path(), dir / "listed");
}

const Case CASES[] = {
    {"nodestack", "nodestack", {}, {}, {}, 0, false, NODE_LEFT},
    {"slotstack", "slotstack", {}},
    {"proftable", "proftable", {}},
    {"chainlist", "chainlist", {}, {}, {}, 0, false, LISTS_LEFT},
    {"dirscan", "dirscan", {"listed"}, {}, link_listed_folder},
    {"dirscan_missing", "dirscan", {"missing"}, {}, {}, 1},
    {"dirdump", "dirdump", {"listed"}, {}, link_listed_folder},
    {"dirdump_missing", "dirdump", {"missing"}, {}, {}, 1},
    {"mapcopy_new", "mapcopy", {"source", "destination"}, {{"source", SOURCE}}},
    {"mapcopy_longer",
     "mapcopy",
     {"source", "destination"},
     {{"source", SOURCE}, {"destination", "a longer destination that keeps its tail\n"}}},
    {"mapcopy_empty_source",
     "mapcopy",
     {"source", "destination"},
     {{"source", ""}, {"destination", "kept"}}},
    {"mapcopy_missing_source", "mapcopy", {"missing", "destination"}, {}, {}, 1},
    {"poll", "poll", {"hello"}, {}, {}, 0, true, ENTRIES_LEFT},
    {"recordwatch", "recordwatch", {"hello"}, {}, {}, 0, true, ENTRIES_LEFT},
};

struct ProcessLog {
    std::string errors; // the error summary
    std::string left;   // "in use at exit"
    std::string text;
};

// What each process's log says, in the order of the files.
std::vector<ProcessLog> process_logs(const fs::path &logs)
{
    std::vector<ProcessLog> found;
    static const std::regex errors("ERROR SUMMARY: [0-9,]+ errors");
    static const std::regex left("in use at exit: ([0-9,]+ bytes in [0-9,]+ blocks)");
    for (const auto &entry : fs::directory_iterator(logs)) {
        ProcessLog &log = found.emplace_back();
        log.text = support::read_file(entry.path());
        std::smatch match;
        log.errors = std::regex_search(log.text, match, errors) ? match.str() : "no summary";
        log.left = std::regex_search(log.text, match, left) ? match.str(1) : "no heap summary";
    }
    return found;
}

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class Memcheck : public testing::TestWithParam<Case> {};

TEST_P(Memcheck, FindsNoErrorInAnyProcess)
{
    if (support::sanitized_build()) {
        GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer: both take over "
                        "the allocator and the address space";
    }
    const std::string valgrind = support::find_on_path("valgrind");
    if (valgrind.empty()) {
        support::skip_or_fail_in_ci(
            "valgrind is not installed; on Debian: apt-get install valgrind");
        return;
    }
    const Case &c = GetParam();

    // The same run without valgrind, to compare with.
    auto run = [&c, &valgrind](bool checked, const fs::path &logs) {
        ScratchDir dir;
        if (c.prepare) {
            c.prepare(dir);
        }
        RunOptions options;
        options.work_dir = dir.path();
        options.files = c.files;
        options.timeout = std::chrono::seconds(60);
        options.fixed_clock(c.instant_children ? support::clock_for_instant_children() : SEED);
        options.args = c.args;
        std::string program = support::program_path(c.program);
        if (checked) {
            options.args.insert(options.args.begin(),
                                {"--error-exitcode=99", "--leak-check=full",
                                 "--show-leak-kinds=all", "--errors-for-leak-kinds=none",
                                 "--log-file=" + (logs / "memcheck.%p").string(), program});
            program = valgrind;
        }
        return run_program(program, options);
    };
    ScratchDir logs;
    auto plain = run(false, logs.path());
    auto checked = run(true, logs.path());

    EXPECT_TRUE(checked.exited);
    EXPECT_EQ(checked.status, c.status);
    EXPECT_EQ(plain.status, c.status);
    EXPECT_EQ(checked.err, plain.err);
    if (!c.instant_children) {
        EXPECT_EQ(checked.out, plain.out);
    }
    std::vector<ProcessLog> found = process_logs(logs.path());
    EXPECT_EQ(found.size(), c.instant_children ? 5u : 1u) << "one log for each process";
    for (const ProcessLog &log : found) {
        EXPECT_EQ(log.errors, "ERROR SUMMARY: 0 errors") << log.text;
        EXPECT_EQ(log.left, c.left) << log.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Memcheck, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case> &param) {
                             return param.param.name;
                         });

// A new program joins the check, or is named here as the one that is not deterministic.
TEST(MemcheckCoverage, EveryDeterministicProgramHasACase)
{
    const std::set<std::string> not_deterministic = {"sockserve"};
    for (const std::string &program : support::program_names()) {
        SCOPED_TRACE(program);
        bool covered = std::any_of(std::begin(CASES), std::end(CASES),
                                   [&program](const Case &c) { return c.program == program; });
        EXPECT_TRUE(covered || not_deterministic.count(program) == 1);
    }
}

} // namespace
