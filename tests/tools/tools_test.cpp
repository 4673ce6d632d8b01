// The learner's tools: fail-call counts the program's own uses of a call alone, in every thread,
// lists the calls it can fail and refuses others, names strace for the C library's writes and
// reads, says when the chosen use never came, keeps its report whatever the command does and
// wherever it runs, and passes its signals on; fixed-clock fixes time(); each tool, quota-fs too,
// refuses a wrong command line, and fail-call and fixed-clock work from an installed copy.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::expect_end;
using support::run_program;
using support::RunOptions;

constexpr const char *NEVER_CAME = "fail-call: nothing failed: use ";
const std::string FAIL_USAGE =
    "Usage: fail-call [--errno NAME] [--times N] [--libc-too] CALL USE COMMAND [ARG...]\n"
    "       fail-call --list\n";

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
         {std::pair{"FAIL_ERRNO", "ENOSUCH"}, {"FAIL_REPORT", "elsewhere"}}) {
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

// The C library writes and reads inside itself, out of a preloaded library's reach: with --libc-too
// fail-call refuses write and read, runs nothing, and names the strace line that fails the system
// call itself with the use, the count and the errno asked for, which does what was asked.
TEST(FailCall, NamesStraceForTheCLibrarysOwnWritesAndReads)
{
    const std::string refusal = "fail-call: --libc-too reaches no write or read; strace fails the "
                                "system call itself, wherever the process makes it:\n"
                                "    strace -f -o /dev/null -e inject=";
    struct Case {
        std::vector<std::string> args;
        std::string named; // the injection and the command
    };
    const Case cases[] = {
        {{"--libc-too", "write", "1", "touch", "ran"}, "write:error=ENOSPC:when=1 touch ran"},
        {{"--libc-too", "--errno", "EIO", "--times", "2", "write", "3", "touch", "a file"},
         "write:error=EIO:when=3..4 touch 'a file'"},
        {{"--times", "0", "--libc-too", "read", "7", "sh", "-c", "touch ran; it's"},
         "read:error=EIO:when=7+ sh -c 'touch ran; it'\\''s'"},
        {{"--libc-too", "--errno", "28", "read", "1", "touch", "ran"},
         "read:error=ENOSPC:when=1 touch ran"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const support::ScratchDir dir;
        RunOptions options = with_args(c.args);
        options.work_dir = dir.path();
        expect_end(run_program("fail-call", options), "", 2, refusal + c.named + "\n" + FAIL_USAGE);
        EXPECT_FALSE(fs::exists(dir / "ran"));
    }
    if (!support::have_strace()) {
        return;
    }
    const support::ScratchDir dir;
    fs::create_directory(dir / "empty");
    RunOptions options =
        with_args({"--libc-too", "write", "1", support::program_path("dirdump"), "empty"});
    options.work_dir = dir.path();
    const std::string said = run_program("fail-call", options).err;
    const size_t from = said.find("    strace ") + 4;
    const std::string line = said.substr(from, said.find('\n', from) - from);
    RunOptions named = with_args({"-c", line});
    named.work_dir = dir.path();
    expect_end(run_program("/bin/sh", named), "", 2, "stdout: No space left on device\n");
}

// Every thread's uses count, each use a number of its own: the chosen uses fail once each, and a
// use that never comes is told with the uses of all the threads.
TEST(FailCall, CountsTheUsesOfEveryThread)
{
    const std::string probe = support::call_probe_path();
    expect_end(run_program("fail-call", with_args({"--times", "3", "malloc", "100000", probe,
                                                   "malloc", "50000", "4"})),
               "ok: 199997\nerrno " + std::to_string(ENOMEM) + ": 3\n", 0);
    expect_end(run_program("fail-call",
                           with_args({"malloc", "1000000000", probe, "malloc", "50000", "4"})),
               "ok: 200000\n", 125,
               std::string(NEVER_CAME) +
                   "1000000000 of malloc never came (the command's own code made at most 200000 "
                   "in one process; --libc-too counts the C library's own too)\n");
}

// The reports cannot be cut or written over by the command, however it tries: through the
// descriptors of fail-call that /proc shows to root, or through the name in FAIL_REPORT. A run in
// which nothing failed stays one, and one in which a use failed stays one.
TEST(FailCall, KeepsItsReportWhateverTheCommandDoesToIt)
{
    const std::string spoil =
        "for f in /proc/$PPID/fd/*; do case $(readlink \"$f\") in /memfd:*|socket:*) "
        "truncate -s 0 \"$f\"; printf '\\1\\0\\0\\0\\0\\0\\0\\0\\1\\0\\0\\0\\0\\0\\0\\0\\1' "
        ">\"$f\";; "
        "esac; done 2>/dev/null; : >\"$FAIL_REPORT\"; truncate -s 0 \"$FAIL_REPORT\"; ";
    const std::string probe = "'" + support::call_probe_path() + "'";
    expect_end(run_program("fail-call", with_args({"listen", "1", "/bin/sh", "-c", spoil})), "",
               125,
               std::string(NEVER_CAME) + "1 of listen never came (the command's own code "
                                         "made none)\n");
    expect_end(run_program("fail-call", with_args({"listen", "1", "/bin/sh", "-c",
                                                   spoil + probe + " listen; " + spoil})),
               "errno " + std::to_string(EADDRINUSE) + "\n", 0);
}

// Installs the learner's tools into `prefix`, in a component of their own, so that the build's
// install_manifest.txt is left as it is; returns the prefix's bin/.
std::string install_tools(const fs::path &prefix)
{
    auto result =
        run_program(CMAKE_COMMAND, with_args({"--install", DEMO_BUILD_DIR, "--component",
                                              "learner_tools", "--prefix", prefix.string()}));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    return (prefix / "bin").string();
}

// The command's programs reach the report as another user and in another PID namespace; from
// another network namespace, which they cannot reach, fail-call says that it cannot tell.
TEST(FailCall, IsReachedAsAnotherUserAndInAnotherPidNamespace)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "changing the user and making namespaces need root";
    }
    for (const char *tool : {"setpriv", "unshare"}) {
        if (support::find_on_path(tool).empty()) {
            support::skip_or_fail_in_ci(std::string(tool) +
                                        " is not installed; on Debian: apt-get install util-linux");
            return;
        }
    }
    // Every file that the other user runs or loads lies in folders it may enter.
    const support::ScratchDir scratch;
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    const std::string bin = install_tools(scratch / "prefix");
    const std::string probe = (scratch / "call_probe").string();
    fs::copy_file(support::call_probe_path(), probe);
    const std::string in_use = "errno " + std::to_string(EADDRINUSE) + "\n";
    struct Case {
        const char *what;
        std::vector<std::string> command;
        std::string out;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"another user",
         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", probe, "listen"},
         in_use,
         0,
         ""},
        {"another PID namespace, with its own /proc",
         {"unshare", "--pid", "--fork", "--mount-proc", probe, "listen"},
         in_use,
         0,
         ""},
        {"another network namespace",
         {"unshare", "--net", probe, "listen"},
         "ok\n",
         125,
         "call_failure: call_probe cannot reach fail-call (Connection refused; another network "
         "namespace, or fail-call has ended): none of its uses is counted or failed\n"
         "fail-call: cannot tell whether use 1 of listen came: a process of the command moved to "
         "another network namespace, where its programs cannot reach fail-call\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"listen", "1"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        RunOptions options = with_args(args);
        options.work_dir = scratch.path();
        expect_end(run_program(bin + "/fail-call", options), c.out, c.status, c.err);
    }
}

// Whether the process has ended: gone, or a zombie that its new parent has yet to reap.
bool has_ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number;
    std::string name;
    std::string state;
    return !(stat >> number >> name >> state) || state == "Z";
}

// A signal sent to fail-call alone reaches the command, whose end by it is fail-call's; SIGKILL,
// which fail-call cannot pass on, ends the command too.
TEST(FailCall, PassesOnEverySignalThatWouldEndIt)
{
    const int signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,      SIGUSR2,
                           SIGPIPE, SIGALRM, SIGTERM, SIGRTMIN + 1, SIGKILL};
    for (int signal_number : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        support::BackgroundProcess tool(
            "fail-call",
            with_args({"listen", "1", "/bin/sh", "-c", "ulimit -c 0; echo $$; exec sleep 60"}));
        ASSERT_TRUE(tool.wait_for("\n", 10s)) << tool.err();
        const pid_t command = std::stoi(tool.out());
        ASSERT_EQ(kill(tool.pid(), signal_number), 0);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!has_ended(command) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(has_ended(command)) << "the command outlived fail-call";
        const support::RunResult result = tool.finish(10s);
        EXPECT_EQ(result.signal, signal_number);
        EXPECT_EQ(result.err, signal_number == SIGKILL
                                  ? ""
                                  : std::string(NEVER_CAME) +
                                        "1 of listen never came (the command's own code made "
                                        "none)\n");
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
    const std::map<std::string, std::string> usages = {
        {"fail-call", FAIL_USAGE},
        {"fixed-clock", "Usage: fixed-clock SECONDS COMMAND [ARG...]\n"},
        {"quota-fs", "Usage: quota-fs MOUNT_POINT QUOTA_BYTES\n"}};
    const std::string clock_usage = usages.at("fixed-clock");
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
        // Numbers are digits alone, where strtol would take a blank or a sign before them.
        {"fail-call", {"pipe", " 5", "touch", "ran"}, bad_use},
        {"fail-call", {"pipe", "\t5", "touch", "ran"}, bad_use},
        {"fail-call", {"pipe", "+5", "touch", "ran"}, bad_use},
        {"fail-call", {"pipe", "5 ", "touch", "ran"}, bad_use},
        {"fail-call", {"--times", "+2", "pipe", "1", "touch", "ran"}, bad_times},
        {"fail-call", {"--times", " 2", "pipe", "1", "touch", "ran"}, bad_times},
        {"fail-call", {"--errno", "+5", "pipe", "1", "touch", "ran"}, bad_errno},
        {"fail-call", {"--errno", " 5", "pipe", "1", "touch", "ran"}, bad_errno},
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
        {"fixed-clock", {" 5", "touch", "ran"}, "fixed-clock: SECONDS must be a whole number"},
        {"fixed-clock", {"\t5", "touch", "ran"}, "fixed-clock: SECONDS must be a whole number"},
        {"fixed-clock", {"+5", "touch", "ran"}, "fixed-clock: SECONDS must be a whole number"},
        {"fixed-clock", {"-", "touch", "ran"}, "fixed-clock: SECONDS must be a whole number"},
        {"fixed-clock", {"--5", "touch", "ran"}, "fixed-clock: SECONDS must be a whole number"},
        {"quota-fs", {}, "quota-fs: a mount point and a quota are needed"},
        {"quota-fs", {"disk"}, "quota-fs: a mount point and a quota are needed"},
        {"quota-fs", {"disk", "1", "2"}, "quota-fs: a mount point and a quota are needed"},
        {"quota-fs", {"disk", "+4096"}, "quota-fs: QUOTA_BYTES must be a whole number of bytes"},
        {"quota-fs", {"disk", " 4096"}, "quota-fs: QUOTA_BYTES must be a whole number of bytes"},
        {"quota-fs", {"disk", "4k"}, "quota-fs: QUOTA_BYTES must be a whole number of bytes"},
        {"quota-fs",
         {"disk", "99999999999999999999"},
         "quota-fs: QUOTA_BYTES must be a whole number of bytes"},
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
        EXPECT_TRUE(result.err.ends_with(usages.at(c.tool))) << result.err;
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
    expect_end(run_program("quota-fs", with_args({"--help"})), usages.at("quota-fs"), 0);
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
    const std::string bin = install_tools(scratch / "dossier d'\xc3\xa9t\xc3\xa9");
    expect_end(
        run_program(bin + "/fixed-clock", with_args({"42", support::call_probe_path(), "time"})),
        "42\n", 0);
    expect_end(run_program(bin + "/fail-call",
                           with_args({"pipe", "1", support::call_probe_path(), "pipe"})),
               errno_line(EMFILE), 0);

    const fs::path colon = scratch / "a:b";
    const std::string colon_bin = install_tools(colon);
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
