// The learner's tools: fail-call counts the program's own uses of a call alone, fixed-clock fixes
// time(), both refuse a wrong command line, and both work from an installed copy.
#include <errno.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"

namespace {

using support::expect_end;
using support::run_program;
using support::RunOptions;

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
    expect_end(run_program("fail-call", with_args(args)), "..\n.\n", 0);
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
        {{"pipe", "1"}, {"pipe"}, errno_line(EIO)},
        {{"--errno", "ENOSPC", "pipe", "2"}, {"pipe", "3"}, ok + errno_line(ENOSPC) + ok},
        {{"--times", "2", "pipe", "1"}, {"pipe", "3"}, errno_line(EIO) + errno_line(EIO) + ok},
        {{"--times", "0", "--errno", "EMFILE", "pipe", "2"},
         {"pipe", "4"},
         ok + errno_line(EMFILE) + errno_line(EMFILE) + errno_line(EMFILE)},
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

TEST(FixedClock, FixesTheClockOfTheCommand)
{
    expect_end(
        run_program("fixed-clock", with_args({"1234567", support::call_probe_path(), "time"})),
        "1234567\n", 0);
    // Nested, each tool adds its library to the other's.
    expect_end(
        run_program("fixed-clock", with_args({"-5", support::program_path("fail-call"), "pipe", "1",
                                              support::call_probe_path(), "time"})),
        "-5\n", 0);
}

TEST(LearnerTools, RefuseAWrongCommandLineWithTheirUsageAndStatusTwo)
{
    const std::string fail_usage =
        "Usage: fail-call [--errno NAME] [--times N] [--libc-too] CALL USE COMMAND [ARG...]\n";
    const std::string clock_usage = "Usage: fixed-clock SECONDS COMMAND [ARG...]\n";
    struct Case {
        const char *tool;
        std::vector<std::string> args;
        const std::string &usage;
    };
    const Case cases[] = {
        {"fail-call", {}, fail_usage},
        {"fail-call", {"pipe", "1"}, fail_usage},
        {"fail-call", {"pipe", "0", "true"}, fail_usage},
        {"fail-call", {"pipe", "first", "true"}, fail_usage},
        {"fail-call", {"frobnicate", "1", "true"}, fail_usage},
        {"fail-call", {"__read_chk", "1", "true"}, fail_usage},
        {"fail-call", {"--errno", "ENOSUCH", "pipe", "1", "true"}, fail_usage},
        {"fail-call", {"--times", "-1", "pipe", "1", "true"}, fail_usage},
        {"fail-call", {"--times"}, fail_usage},
        {"fail-call", {"--often", "pipe", "1", "true"}, fail_usage},
        {"fixed-clock", {}, clock_usage},
        {"fixed-clock", {"12"}, clock_usage},
        {"fixed-clock", {"noon", "true"}, clock_usage},
        {"fixed-clock", {"99999999999999999999", "true"}, clock_usage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool + (" " + testing::PrintToString(c.args)));
        auto result = run_program(c.tool, with_args(c.args));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.ends_with(c.usage)) << result.err;
    }
    for (const auto &[tool, usage] :
         {std::pair{"fail-call", fail_usage}, {"fixed-clock", clock_usage}}) {
        expect_end(run_program(tool, with_args({"--help"})), usage, 0);
    }
    auto missing = run_program("fail-call", with_args({"pipe", "1", "no-such-command"}));
    EXPECT_EQ(missing.status, 127);
    EXPECT_EQ(missing.err, "fail-call: no-such-command: No such file or directory\n");
}

// The tools find their libraries relative to themselves, so an installed copy works from anywhere.
TEST(LearnerTools, WorkFromAnInstalledCopy)
{
    support::ScratchDir prefix;
    // A component of their own, so that the build's install_manifest.txt is left as it is.
    auto install = run_program(CMAKE_COMMAND,
                               with_args({"--install", DEMO_BUILD_DIR, "--component",
                                          "learner_tools", "--prefix", prefix.path().string()}));
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string bin = (prefix / "bin").string();
    expect_end(
        run_program(bin + "/fixed-clock", with_args({"42", support::call_probe_path(), "time"})),
        "42\n", 0);
    expect_end(run_program(bin + "/fail-call",
                           with_args({"pipe", "1", support::call_probe_path(), "pipe"})),
               errno_line(EIO), 0);
}

} // namespace
