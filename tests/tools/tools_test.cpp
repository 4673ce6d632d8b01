// The learner's tools: fail-call counts the program's own uses of a call alone, lists the calls it
// can fail and refuses others, and says when the chosen use never came; fixed-clock fixes time();
// both refuse a wrong command line, and both work from an installed copy.
#include <errno.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::expect_end;
using support::run_program;
using support::RunOptions;

constexpr const char *NEVER_CAME = "fail-call: nothing failed: use ";

RunOptions with_args(std::vector<std::string> args)
{
    RunOptions options;
    options.args = std::move(args);
    return options;
}

std::string errno_line(int error)
{
    return "errno " + std::to_string(error) + "\n";
}

// nodestack's stdio buffer is allocated by the C library before the first push; counting it would
// make the first use a lost line instead of the stack's "Stack Overflow!". The probe allocates its
// stream buffer between its own first and second use.
TEST(FailCall, CountsTheProgramsOwnUsesAlone)
{
    expect_end(
        run_program("fail-call", with_args({"malloc", "1", support::program_path("nodestack")})),
        "Stack is Empty!-1\nStack Overflow!Stack is Empty!-1\n2\n3\n2\n2\n", 0);
    expect_end(
        run_program("fail-call", with_args({"malloc", "2", support::program_path("nodestack")})),
        "Stack is Empty!-1\n1\nStack Overflow!1\n3\n1\n1\n", 0);
    expect_end(run_program("fail-call",
                           with_args({"malloc", "2", support::call_probe_path(), "malloc", "3"})),
               "ok\n" + errno_line(ENOMEM) + "ok\n", 0);
    // dirscan allocates only inside scandir, so its listing fails only when the C library's own
    // allocations count.
    const support::ScratchDir empty;
    const std::vector<std::string> every_malloc = {"--times", "0", "malloc", "1"};
    std::vector<std::string> args = every_malloc;
    args.insert(args.end(), {support::program_path("dirscan"), empty.path().string()});
    expect_end(run_program("fail-call", with_args(args)), "..\n.\n", 125,
               std::string(NEVER_CAME) +
                   "1 of malloc never came (the command's own code made none; --libc-too counts "
                   "the C library's own too)\n");
    args.insert(args.begin(), "--libc-too");
    expect_end(run_program("fail-call", with_args(args)), "", 1,
               "scandir: Cannot allocate memory\n");
}

TEST(FailCall, FailsWithTheDefaultOrChosenErrnoAsManyTimesAsAsked)
{
    struct Case {
        std::vector<std::string> tool_args;
        std::vector<std::string> probe_args;
        std::string out;
    };
    const std::string ok = "ok\n";
    const Case cases[] = {
        {{"malloc", "1"}, {"malloc"}, errno_line(ENOMEM)},
        {{"calloc", "1"}, {"calloc"}, errno_line(ENOMEM)},
        {{"pipe", "1"}, {"pipe"}, errno_line(EMFILE)},
        {{"--errno", "ENOSPC", "pipe", "2"}, {"pipe", "3"}, ok + errno_line(ENOSPC) + ok},
        {{"--times", "2", "pipe", "1"},
         {"pipe", "3"},
         errno_line(EMFILE) + errno_line(EMFILE) + ok},
        {{"--times", "0", "--errno", "EMFILE", "pipe", "2"},
         {"pipe", "4"},
         ok + errno_line(EMFILE) + errno_line(EMFILE) + errno_line(EMFILE)},
        // The largest count it takes fails every use from there on.
        {{"--times", "1000000000", "pipe", "2"},
         {"pipe", "4"},
         ok + errno_line(EMFILE) + errno_line(EMFILE) + errno_line(EMFILE)},
        {{"--errno", "5", "fork", "1"}, {"fork"}, errno_line(5)},
        {{"--errno", "EWOULDBLOCK", "fork", "1"}, {"fork"}, errno_line(EWOULDBLOCK)},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.tool_args;
        args.push_back(support::call_probe_path());
        args.insert(args.end(), c.probe_args.begin(), c.probe_args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        RunOptions options = with_args(args);
        // The library's own variables, left over in the environment, change nothing.
        options.env = {{"FAIL_SIZE", "999"}, {"FAIL_AT", "7"}};
        expect_end(run_program("fail-call", options), c.out, 0);
    }
}

// The number of an errno's name, as the C library names it.
int errno_number(const std::string &name)
{
    for (int error = 1; error < 4096; ++error) {
        const char *known = strerrorname_np(error);
        if (known != nullptr && name == known) {
            return error;
        }
    }
    ADD_FAILURE() << "no errno is named " << name;
    return 0;
}

// Each call that --list names fails at the use asked, with the errno it names (the probe makes each
// call but time), and a few defaults are fixed here as ones the call gives (fork never gives EIO).
TEST(FailCall, ListsTheCallsItFailsEachWithItsErrno)
{
    auto listing = run_program("fail-call", with_args({"--list"}));
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(listing.err, "");
    auto help = run_program("fail-call", with_args({"--help"}));
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: fail-call")) << help.out;
    EXPECT_TRUE(help.out.ends_with(listing.out)) << help.out;
    // A plan that fail-call inherits is not carried out in fail-call itself.
    for (const auto &[name, value] :
         {std::pair{"FAIL_ERRNO", "ENOSUCH"}, {"FAIL_SYSTEM_CALL", "1"}}) {
        RunOptions options = with_args({"--list"});
        options.env = {{"FAIL_CALL", "write"}, {name, value}};
        expect_end(run_program("fail-call", options), listing.out, 0);
    }

    std::vector<std::pair<std::string, std::string>> listed;
    std::istringstream lines(listing.out);
    std::string call;
    std::string error;
    while (lines >> call >> error) {
        listed.emplace_back(call, error);
    }
    ASSERT_GE(listed.size(), 20u) << listing.out;
    for (const auto &[listed_call, listed_error] : listed) {
        SCOPED_TRACE(listed_call);
        expect_end(run_program("fail-call", with_args({listed_call, "2", support::call_probe_path(),
                                                       listed_call, "2"})),
                   "ok\n" + errno_line(errno_number(listed_error)), 0);
    }
    const std::pair<std::string, std::string> defaults[] = {
        {"fork", "EAGAIN"}, {"malloc", "ENOMEM"}, {"pipe", "EMFILE"},
        {"read", "EIO"},    {"write", "ENOSPC"},  {"waitpid", "ECHILD"}};
    for (const auto &expected : defaults) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end())
            << expected.first;
    }
}

// A run in which nothing failed is told on fail-call's own standard error, after the command's
// output, which stays as it was, and ends with status 125, or by the command's signal.
TEST(FailCall, SaysWhenTheChosenUseNeverCame)
{
    const std::string probe = support::call_probe_path();
    const support::ScratchDir empty;
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string said; // after "use "
        int signal = 0;
    };
    const Case cases[] = {
        {{"malloc", "99", support::program_path("nodestack")},
         "Stack is Empty!-1\n1\n2\n3\n2\n2\n",
         "99 of malloc never came (the command's own code made at most 3 in one process; "
         "--libc-too counts the C library's own too)"},
        {{"pipe", "3", probe, "pipe", "2"},
         "ok\nok\n",
         "3 of pipe never came (the command's own code made at most 2 in one process)"},
        {{"pipe", "1000000000", probe, "pipe", "2"},
         "ok\nok\n",
         "1000000000 of pipe never came (the command's own code made at most 2 in one process)"},
        // Each process counts its own uses: three in all, but no process comes to its third.
        {{"pipe", "3", "/bin/sh", "-c", "'" + probe + "' pipe 1; '" + probe + "' pipe 2"},
         "ok\nok\nok\n",
         "3 of pipe never came (the command's own code made at most 2 in one process)"},
        // The C library opens a folder inside itself, where no use of open is seen.
        {{"--libc-too", "open", "1", support::program_path("dirscan"), empty.path().string()},
         "..\n.\n",
         "1 of open never came (the command made none; the C library's own uses of it are made "
         "inside it and never counted)"},
        {{"fork", "1", "/bin/sh", "-c", "echo before; kill -TERM $$"},
         "before\n",
         "1 of fork never came (the command's own code made none)",
         SIGTERM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto result = run_program("fail-call", with_args(c.args));
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, NEVER_CAME + c.said + "\n");
        if (c.signal == 0) {
            EXPECT_TRUE(result.exited);
            EXPECT_EQ(result.status, 125);
        } else {
            EXPECT_EQ(result.signal, c.signal);
        }
    }
    // A program that loads no shared library cannot load fail-call's either.
    if (fs::exists("/sbin/ldconfig")) {
        auto result =
            run_program("fail-call", with_args({"malloc", "1", "/sbin/ldconfig", "--version"}));
        EXPECT_EQ(result.err, "fail-call: nothing failed: /sbin/ldconfig did not load the "
                              "call-failure library (a static program, or one that clears "
                              "LD_PRELOAD)\n");
        EXPECT_EQ(result.status, 125);
    }
}

// With --libc-too, write and read count as the system calls that the C library makes, its streams'
// too (the listing's own write fails), each program that the command starts counting its own and
// one without the library (a static one) left alone.
TEST(FailCall, ReachesTheStreamsWritesWithLibcToo)
{
    const support::ScratchDir dir;
    fs::create_directory(dir / "empty");
    const std::string dirscan = support::program_path("dirscan");
    const std::string dirdump = support::program_path("dirdump");
    const std::string lost = "stdout: No space left on device\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {{"--libc-too", "--errno", "ENOSPC", "write", "1", dirdump, "empty"}, "", lost, 2},
        {{"--libc-too", "write", "1", dirscan, "empty"}, "", lost, 2},
        {{"--libc-too", "--errno", "EIO", "write", "1", dirscan, "empty"},
         "",
         "stdout: Input/output error\n",
         2},
        // The second write is the report of the first's failure, on standard error.
        {{"--libc-too", "--times", "2", "write", "1", dirscan, "empty"}, "", "", 2},
        {{"--libc-too", "write", "1", "/bin/sh", "-c",
          "'" + dirscan + "' empty; '" + dirscan + "' empty"},
         "",
         lost + lost,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunOptions options = with_args(c.args);
        options.work_dir = dir.path();
        expect_end(run_program("fail-call", options), c.out, c.status, c.err);
    }
    // The uses that pass are made again by the library's trap, and carry every byte.
    std::string text;
    for (int line = 0; line < 30000; ++line) {
        text += std::to_string(line) + "\n";
    }
    dir.write("text", text);
    for (const char *call : {"read", "write"}) {
        SCOPED_TRACE(call);
        RunOptions options = with_args({"--libc-too", call, "1000000", "cat", "text"});
        options.work_dir = dir.path();
        auto result = run_program("fail-call", options);
        EXPECT_EQ(result.out, text);
        EXPECT_TRUE(result.err.starts_with(NEVER_CAME)) << result.err;
        EXPECT_EQ(result.status, 125);
    }
    // The trap's signal stays the library's, unblocked and handled, whatever the program asks.
    RunOptions masked =
        with_args({"--libc-too", "write", "1000000", support::call_probe_path(), "masked-writes"});
    auto kept = run_program("fail-call", masked);
    EXPECT_EQ(kept.out, "SIGSYS kept\nSIGSYS kept\nin a handler that blocks every signal\n"
                        "under sigprocmask\nunder pthread_sigmask\n");
    EXPECT_TRUE(kept.err.starts_with(NEVER_CAME)) << kept.err;
    EXPECT_EQ(kept.status, 125);
    // Without address randomisation the library refuses to trap, and says so; the command never
    // ran, so no use of write can be said to have not come.
    if (fs::exists("/usr/bin/setarch")) {
        RunOptions options = with_args({"-R", support::program_path("fail-call"), "--libc-too",
                                        "write", "1", dirdump, "empty"});
        options.work_dir = dir.path();
        expect_end(run_program("/usr/bin/setarch", options), "", 125,
                   "call_failure: cannot trap the C library's write system calls: addresses are "
                   "not randomised, so a program started from here would trap too\n");
    }
    if (fs::exists("/sbin/ldconfig")) {
        RunOptions options = with_args(
            {"--libc-too", "write", "1", "/bin/sh", "-c",
             "/sbin/ldconfig --version >/dev/null && '" + dirscan + "' empty && touch ran"});
        options.work_dir = dir.path();
        expect_end(run_program("fail-call", options), "", 2, lost);
        RunOptions untouched = with_args({"--libc-too", "write", "1", "/bin/sh", "-c",
                                          "/sbin/ldconfig --version >/dev/null && touch ran"});
        untouched.work_dir = dir.path();
        auto result = run_program("fail-call", untouched);
        EXPECT_EQ(result.status, 125) << result.err;
        EXPECT_TRUE(fs::exists(dir / "ran"));
    }
}

TEST(FixedClock, FixesTheClockOfTheCommand)
{
    expect_end(
        run_program("fixed-clock", with_args({"1234567", support::call_probe_path(), "time"})),
        "1234567\n", 0);
    // The argument wins over a FIXED_TIME that the command line inherits.
    RunOptions inherited = with_args({"42", support::call_probe_path(), "time"});
    inherited.env = {{"FIXED_TIME", "99"}};
    expect_end(run_program("fixed-clock", inherited), "42\n", 0);
    // Nested, each tool adds its library to the other's.
    expect_end(
        run_program("fixed-clock", with_args({"-5", support::program_path("fail-call"), "pipe", "1",
                                              support::call_probe_path(), "time"})),
        "-5\n", 125,
        std::string(NEVER_CAME) + "1 of pipe never came (the command's own code made none)\n");
}

// Each refusal starts nothing: the command would leave a file.
TEST(LearnerTools, RefuseAWrongCommandLineWithTheirUsageAndStatusTwo)
{
    const std::string fail_usage =
        "Usage: fail-call [--errno NAME] [--times N] [--libc-too] CALL USE COMMAND [ARG...]\n"
        "       fail-call --list\n";
    const std::string clock_usage = "Usage: fixed-clock SECONDS COMMAND [ARG...]\n";
    const std::string not_failable =
        " is not a call that fail-call can make fail; it can fail these:";
    const std::string bad_errno =
        "fail-call: --errno takes an error's name, such as ENOSPC, or its number, a positive one "
        "that the C library names\n";
    const std::string bad_times =
        "fail-call: --times takes a whole number up to 1000000000, 0 for every use\n";
    const std::string bad_use = "fail-call: USE counts from 1, up to 1000000000\n";
    struct Case {
        const char *tool;
        std::vector<std::string> args;
        std::string reason; // standard error starts so, and ends with the usage
    };
    const Case cases[] = {
        {"fail-call", {}, "fail-call: a call, a use and a command are needed"},
        {"fail-call", {"pipe", "1"}, "fail-call: a call, a use and a command are needed"},
        {"fail-call", {"pipe", "0", "touch", "ran"}, bad_use},
        {"fail-call", {"pipe", "first", "touch", "ran"}, bad_use},
        {"fail-call", {"pipe", "2x", "touch", "ran"}, bad_use},
        {"fail-call", {"pipe", "1000000001", "touch", "ran"}, bad_use},
        // Calls of the C library that the library does not wrap, and its own functions.
        {"fail-call", {"opendir", "1", "touch", "ran"}, "fail-call: opendir" + not_failable},
        {"fail-call", {"puts", "1", "touch", "ran"}, "fail-call: puts" + not_failable},
        {"fail-call", {"printf", "1", "touch", "ran"}, "fail-call: printf" + not_failable},
        {"fail-call", {"strlen", "1", "touch", "ran"}, "fail-call: strlen" + not_failable},
        {"fail-call", {"frobnicate", "1", "touch", "ran"}, "fail-call: frobnicate" + not_failable},
        {"fail-call", {"__read_chk", "1", "touch", "ran"}, "fail-call: __read_chk" + not_failable},
        {"fail-call",
         {"call_failure_errno", "1", "touch", "ran"},
         "fail-call: call_failure_errno" + not_failable},
        {"fail-call", {"--errno", "ENOSUCH", "pipe", "1", "touch", "ran"}, bad_errno},
        {"fail-call", {"--errno", "0", "pipe", "1", "touch", "ran"}, bad_errno},
        {"fail-call", {"--errno", "-5", "pipe", "1", "touch", "ran"}, bad_errno},
        {"fail-call", {"--errno", "134", "pipe", "1", "touch", "ran"}, bad_errno},
        {"fail-call", {"--errno", "4096", "pipe", "1", "touch", "ran"}, bad_errno},
        {"fail-call", {"--errno", "99999999999999999999", "pipe", "1", "touch", "ran"}, bad_errno},
        {"fail-call", {"--errno", "5x", "pipe", "1", "touch", "ran"}, bad_errno},
        {"fail-call", {"--times", "-1", "pipe", "1", "touch", "ran"}, bad_times},
        {"fail-call", {"--times", "1000000001", "pipe", "1", "touch", "ran"}, bad_times},
        {"fail-call", {"--times", "3x", "pipe", "1", "touch", "ran"}, bad_times},
        {"fail-call", {"--times"}, "fail-call: an option needs a value"},
        {"fail-call", {"--often", "pipe", "1", "touch", "ran"}, "fail-call: unknown option"},
        {"fail-call",
         {"--times", "2", "--times", "3", "pipe", "1", "touch", "ran"},
         "fail-call: an option is given twice"},
        {"fail-call",
         {"--errno", "EIO", "--libc-too", "--errno", "EIO", "pipe", "1", "touch", "ran"},
         "fail-call: an option is given twice"},
        {"fail-call", {"--list", "extra"}, "fail-call: --list takes nothing after it"},
        {"fail-call", {"--help", "touch", "ran"}, "fail-call: --help takes nothing after it"},
        {"fixed-clock", {}, "fixed-clock: a number of seconds and a command are needed"},
        {"fixed-clock", {"12"}, "fixed-clock: a number of seconds and a command are needed"},
        {"fixed-clock", {"noon", "touch", "ran"}, "fixed-clock: SECONDS must be a whole number"},
        {"fixed-clock", {"12x", "touch", "ran"}, "fixed-clock: SECONDS must be a whole number"},
        {"fixed-clock",
         {"99999999999999999999", "touch", "ran"},
         "fixed-clock: SECONDS must be a whole number"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool + (" " + testing::PrintToString(c.args)));
        const support::ScratchDir dir;
        RunOptions options = with_args(c.args);
        options.work_dir = dir.path();
        auto result = run_program(c.tool, options);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.starts_with(c.reason)) << result.err;
        EXPECT_TRUE(
            result.err.ends_with(std::string(c.tool) == "fail-call" ? fail_usage : clock_usage))
            << result.err;
        EXPECT_FALSE(fs::exists(dir / "ran"));
    }
    // The refusal of a call names those it can fail.
    auto refused = run_program("fail-call", with_args({"opendir", "1", "true"}));
    auto listing = run_program("fail-call", with_args({"--list"}));
    std::istringstream lines(listing.out);
    for (std::string call, error; lines >> call >> error;) {
        EXPECT_NE(refused.err.find(" " + call + (call == "write" ? "\n" : "")), std::string::npos)
            << call;
    }
    expect_end(run_program("fixed-clock", with_args({"--help"})), clock_usage, 0);
    auto missing = run_program("fail-call", with_args({"pipe", "1", "no-such-command"}));
    EXPECT_EQ(missing.status, 127);
    EXPECT_EQ(missing.err, "fail-call: no-such-command: No such file or directory\n");
    // The status tells a missing command even where the message cannot be written.
    for (const auto &[tool, args] :
         {std::pair{"fail-call", std::vector<std::string>{"pipe", "1", "no-such-command"}},
          {"fixed-clock", std::vector<std::string>{"1", "no-such-command"}}}) {
        RunOptions options = with_args(args);
        options.close_stderr = true;
        EXPECT_EQ(run_program(tool, options).status, 127) << tool;
    }
}

// The tools find their libraries relative to themselves, so an installed copy works from anywhere,
// a folder with a blank, an apostrophe or a letter beyond ASCII too; where the library's folder
// cannot be named to ld.so, they refuse with status 125 and start nothing.
TEST(LearnerTools, WorkFromAnInstalledCopy)
{
    const support::ScratchDir scratch;
    const auto install = [](const fs::path &prefix) {
        // A component of their own, so that the build's install_manifest.txt is left as it is.
        auto result =
            run_program(CMAKE_COMMAND, with_args({"--install", DEMO_BUILD_DIR, "--component",
                                                  "learner_tools", "--prefix", prefix.string()}));
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return (prefix / "bin").string();
    };
    const std::string bin = install(scratch / "dossier d'\xc3\xa9t\xc3\xa9");
    expect_end(
        run_program(bin + "/fixed-clock", with_args({"42", support::call_probe_path(), "time"})),
        "42\n", 0);
    expect_end(run_program(bin + "/fail-call",
                           with_args({"pipe", "1", support::call_probe_path(), "pipe"})),
               errno_line(EMFILE), 0);

    const fs::path colon = scratch / "a:b";
    const std::string colon_bin = install(colon);
    const std::string folder = (colon / "bin/../lib/systems-demo").string();
    for (const auto &[tool, library, args] :
         {std::tuple{"fixed-clock", "libfixed_clock.so", std::vector<std::string>{"42"}},
          {"fail-call", "libcall_failure.so", std::vector<std::string>{"pipe", "1"}}}) {
        std::vector<std::string> command = args;
        command.insert(command.end(), {"touch", "ran"});
        RunOptions options = with_args(command);
        options.work_dir = scratch.path();
        expect_end(run_program(colon_bin + "/" + tool, options), "", 125,
                   std::string(tool) + ": cannot preload " + library + " from " + folder +
                       ": a path holding ':', ';' or '$' cannot be named in LD_LIBRARY_PATH; "
                       "install to a folder without them\n");
        EXPECT_FALSE(fs::exists(scratch / "ran"));
    }
}

} // namespace
