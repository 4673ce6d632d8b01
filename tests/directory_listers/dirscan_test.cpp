// dirscan end to end: names in descending byte order, the working directory by default, paths of
// any length, the "scandir" report with status 1, and output lost on the way out with status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lost_output.h"
#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::expect_end;
using support::run_program;
using support::RunOptions;
using support::ScratchDir;

// Names that show the byte order: below and above the full stop, digits, capitals, the underscore
// between capitals and small letters, a prefix of a longer name, and bytes above 127.
const char *const FIXTURE_NAMES[] = {"beta",   "alpha", "alphabet", "Alpha",   "Zeta",
                                     "_under", "2",     "10",       ".hidden", "..dots",
                                     " blank", "!bang", "-dash",    "\x01ctl", "\xc3\xa9t\xc3\xa9"};

const char FIXTURE_LISTING[] = "\xc3\xa9t\xc3\xa9\n"
                               "beta\n"
                               "alphabet\n"
                               "alpha\n"
                               "_under\n"
                               "Zeta\n"
                               "Alpha\n"
                               "2\n"
                               "10\n"
                               ".hidden\n"
                               "..dots\n"
                               "..\n"
                               ".\n"
                               "-dash\n"
                               "!bang\n"
                               " blank\n"
                               "\x01ctl\n";

TEST(Dirscan, ListsNamesLastToFirstAndReportsWhatItCannotRead)
{
    ScratchDir scratch;
    fs::create_directory(scratch / "names");
    for (const char *name : FIXTURE_NAMES) {
        scratch.write("names/" + std::string(name), "");
    }
    fs::remove(scratch / "names/Zeta");
    fs::create_directory(scratch / "names/Zeta"); // a folder sorts by its name like any entry
    fs::create_directory(scratch / "empty");
    scratch.write("file", "not a folder");
    // Far beyond 254 characters, to show that no fixed buffer holds the path.
    std::string long_path = "long";
    for (int level = 0; level < 8; ++level) {
        long_path += "/" + std::string(60, static_cast<char>('a' + level));
    }
    fs::create_directories(scratch / long_path);
    scratch.write(long_path + "/deep", "");
    ASSERT_GT(long_path.size(), 254u);

    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *work_dir; // inside the scratch folder
        std::string out;
        const char *err;
        int status;
    };
    const Case cases[] = {
        {"a folder named", {"names"}, "", FIXTURE_LISTING, "", 0},
        {"further arguments ignored", {"names", "empty"}, "", FIXTURE_LISTING, "", 0},
        {"the working folder by default", {}, "names", FIXTURE_LISTING, "", 0},
        {"an empty folder", {"empty"}, "", "..\n.\n", "", 0},
        {"a long path", {long_path}, "", "deep\n..\n.\n", "", 0},
        {"a missing folder", {"missing"}, "", "", "scandir: No such file or directory\n", 1},
        {"a regular file", {"file"}, "", "", "scandir: Not a directory\n", 1},
        {"an empty argument", {""}, "", "", "scandir: No such file or directory\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.args = c.args;
        options.work_dir = scratch / c.work_dir;
        expect_end(run_program("dirscan", options), c.out, c.status, c.err);
    }
}

TEST(Dirscan, ReportsOutputThatCannotBeWritten)
{
    ScratchDir scratch;
    fs::create_directory(scratch / "empty");
    // 44 lines of 93 bytes and ".." fill the 4096-byte stream buffer up to the line feed after ".":
    // the failing write comes inside the last puts and leaves the buffer empty, so that it is the
    // line's own report, or the stream's error flag at the end, that tells it.
    fs::create_directory(scratch / "brim");
    for (int i = 0; i < 44; ++i) {
        scratch.write("brim/" + std::to_string(10 + i) + std::string(90, 'x'), "");
    }
    for (const char *folder : {"empty", "brim"}) {
        for (const support::LostOutput &lost : support::LOST_OUTPUTS) {
            SCOPED_TRACE(std::string(folder) + " into " + lost.what);
            RunOptions options;
            options.args = {folder};
            options.work_dir = scratch.path();
            support::lose_output(options, lost);
            expect_end(run_program("dirscan", options), "", 2, support::stdout_report(lost));
        }
    }
}

// Only the first write fails (strace injects its failure), the later ones would go through: the
// list stops at the line whose write failed, and none of the lines after it arrives.
TEST(Dirscan, StopsAtTheFirstWriteThatFails)
{
    if (!support::have_strace()) {
        return;
    }
    ScratchDir scratch;
    // 100 lines of 93 bytes: the first write, of the full buffer, comes in the middle of the list.
    for (int i = 0; i < 100; ++i) {
        scratch.write(std::to_string(100 + i) + std::string(90, 'x'), "");
    }
    RunOptions options;
    options.args = {"-o",
                    "/dev/null",
                    "-e",
                    "trace=write",
                    "-e",
                    "inject=write:error=ENOSPC:when=1",
                    support::program_path("dirscan")};
    options.work_dir = scratch.path();
    expect_end(run_program(support::find_on_path("strace"), options), "", 2,
               "stdout: No space left on device\n");
}

} // namespace
