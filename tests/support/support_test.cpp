// The test harness itself: the process runner, the preload libraries, the oracle of the draws and
// the JSON reader.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "draws.h"
#include "json.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;
using support::Failure;
using support::run_program;
using support::RunOptions;

// The script is handed to -c as one argument, so quotes, redirections and $ in it are the shell's
// to interpret. Callers name /bin/sh to run_program themselves and may add to these options first.
RunOptions shell(std::string script)
{
    RunOptions options;
    options.args = {"-c", std::move(script)};
    return options;
}

TEST(ProcessRunner, CapturesBothStreamsAndTheStatus)
{
    RunOptions options = shell("printf out; printf err >&2; exit 3");
    auto result = run_program("/bin/sh", options);
    EXPECT_EQ(result.out, "out");
    EXPECT_EQ(result.err, "err");
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 3);
    EXPECT_FALSE(result.timed_out);
}

TEST(ProcessRunner, ReportsTheTerminatingSignal)
{
    auto result = run_program("/bin/sh", shell("kill -SEGV $$"));
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGSEGV);
}

TEST(ProcessRunner, RunsInAFreshFolderThatIsRemovedAfterwards)
{
    auto result = run_program("/bin/sh", shell("pwd; ls -A | wc -l"));
    // pwd's line is the folder and wc's count follows: /tmp/x, newline, 0, newline gives the
    // folder /tmp/x. The count covers hidden files too, since ls -A lists them.
    std::string folder = result.out.substr(0, result.out.find('\n'));
    EXPECT_NE(folder, std::filesystem::current_path().string());
    EXPECT_EQ(result.out.substr(folder.size()), "\n0\n");
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(ProcessRunner, RunsInAGivenFolderAndKeepsIt)
{
    support::ScratchDir dir;
    dir.write("given.txt", "here");
    RunOptions options = shell("cat given.txt; echo made > made.txt");
    options.work_dir = dir.path();
    EXPECT_EQ(run_program("/bin/sh", options).out, "here");
    EXPECT_EQ(dir.read("made.txt"), "made\n");
}

TEST(ProcessRunner, StartsTheProgramWithTheStandardDescriptorsOnly)
{
    // $$ is the shell's own process ID. A descriptor that the runner let the shell inherit would
    // add a line such as 3.
    auto result = run_program("/bin/sh", shell("ls /proc/$$/fd"));
    EXPECT_EQ(result.out, "0\n1\n2\n");
}

TEST(ProcessRunner, StartsWithTheFilesItIsGiven)
{
    RunOptions options = shell("cat first second");
    options.files = {{"first", "one\n"}, {"second", "two\n"}};
    EXPECT_EQ(run_program("/bin/sh", options).out, "one\ntwo\n");
}

TEST(ProcessRunner, SendsStandardOutputToAFileOrClosesIt)
{
    support::ScratchDir dir;
    RunOptions to_file = shell("echo kept; echo err >&2");
    to_file.stdout_path = dir / "out.txt";
    auto result = run_program("/bin/sh", to_file);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "err\n");
    EXPECT_EQ(dir.read("out.txt"), "kept\n");

    // The answer goes to standard error, since standard output is the one in question: an open
    // descriptor 1 would leave the word open in err.
    RunOptions closed = shell("[ -e /proc/self/fd/1 ] && echo open >&2; exit 0");
    closed.close_stdout = true;
    result = run_program("/bin/sh", closed);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited);
}

TEST(ProcessRunner, AddsEnvironmentVariables)
{
    RunOptions options = shell("printf '%s' \"$DEMO_EXTRA\"");
    options.env = {{"DEMO_EXTRA", "value"}};
    EXPECT_EQ(run_program("/bin/sh", options).out, "value");
}

TEST(ProcessRunner, KillsTheWholeGroupAtTheTimeLimit)
{
    // The shell prints the ID of the sleep it put in the background, then waits, so both still run
    // when the limit comes. Killing the shell alone would leave the sleep alive for the rest of
    // its 30 s.
    RunOptions options = shell("sleep 30 & echo $!; wait");
    options.timeout = 300ms;
    auto result = run_program("/bin/sh", options);
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
    // The grandchild is dead: gone, or a zombie left for whoever inherited it.
    std::string stat_path = "/proc/" + std::to_string(std::stoi(result.out)) + "/stat";
    bool alive = true;
    // The sleep may still show for a moment after run_program returns, so this looks up to 100
    // times, 10 ms apart, about a second in all.
    for (int i = 0; i < 100 && alive; ++i) {
        std::ifstream stat(stat_path);
        std::string pid, name, state;
        // The file begins like 4242 (sleep) S: ID, name, state. A missing file makes the reads
        // fail, which counts as dead, as does state Z. Splitting at blanks works because this name
        // has none.
        alive = static_cast<bool>(stat >> pid >> name >> state) && state != "Z";
        if (alive) {
            usleep(10'000);
        }
    }
    EXPECT_FALSE(alive);
}

TEST(BackgroundProcess, ReadsOutputAsItComesAndStopsOnRequest)
{
    support::BackgroundProcess process("/bin/sh", shell("echo ready; sleep 30"));
    EXPECT_TRUE(process.wait_for("ready\n", 5s));
    // A wait that runs out returns false and leaves the process running: stop still finds it there
    // to end with SIGTERM.
    EXPECT_FALSE(process.wait_for("never", 50ms));
    auto result = process.stop();
    EXPECT_EQ(result.out, "ready\n");
    EXPECT_EQ(result.signal, SIGTERM);
}

TEST(FixedClock, APreloadedProgramSeesTheFixedTime)
{
    RunOptions options;
    options.args = {"time"};
    options.fixed_clock(1234567);
    EXPECT_EQ(run_program(support::call_probe_path(), options).out, "1234567\n");
}

// Every call the library covers fails on the use it is told, and only there.
TEST(CallFailure, FailsTheChosenUseOfEachCall)
{
    const char *calls[] = {
        "malloc",    "calloc", "pipe",    "fork",    "waitpid",  "sigaction",  "signal",
        "poll",      "read",   "write",   "close",   "socket",   "setsockopt", "getsockname",
        "listen",    "accept", "fopen",   "fclose",  "open",     "fstat",      "lseek",
        "fallocate", "mmap",   "madvise", "readdir", "closedir", "dprintf"};
    for (const char *call : calls) {
        SCOPED_TRACE(call);
        std::string name = call;
        RunOptions options;
        // Three uses with the second to fail: the ok before it shows that the failure does not
        // come too early, and the ok after it that a single failure is the default when times is
        // not given.
        options.args = {call, "3"};
        // The C library allocates its stream buffer too; only the probe's own 16 bytes are counted.
        options.fail(Failure{.call = call,
                             .error = "ENOSPC",
                             .at = 2,
                             .size = name == "malloc" || name == "calloc" ? 16 : -1});
        auto result = run_program(support::call_probe_path(), options);
        EXPECT_EQ(result.out, "ok\nerrno " + std::to_string(ENOSPC) + "\nok\n");
        EXPECT_EQ(result.status, 0) << result.err;
    }
}

TEST(CallFailure, FailsEveryUseFromTheChosenOneWhenTimesIsZero)
{
    RunOptions options;
    options.args = {"pipe", "4"};
    options.fail(Failure{.call = "pipe", .error = "24", .at = 3, .times = 0});
    EXPECT_EQ(run_program(support::call_probe_path(), options).out, "ok\nok\nerrno 24\nerrno 24\n");
}

TEST(CallFailure, RefusesAnErrnoNameItDoesNotKnow)
{
    RunOptions options;
    options.args = {"pipe"};
    options.fail(Failure{.call = "pipe", .error = "ENOSUCHERROR"});
    auto result = run_program(support::call_probe_path(), options);
    // The run ends with its own status before the probe prints a line, so a misspelt name cannot
    // pass for a run without failures.
    EXPECT_EQ(result.status, 125);
    EXPECT_EQ(result.err, "call_failure: unknown FAIL_ERRNO ENOSUCHERROR\n");
    EXPECT_EQ(result.out, "");
}

TEST(CallFailure, LeavesOtherCallsAlone)
{
    RunOptions options;
    options.args = {"pipe", "2"};
    options.fail(Failure{.call = "read"});
    EXPECT_EQ(run_program(support::call_probe_path(), options).out, "ok\nok\n");
}

// The oracle is the tests' copy of the programs' draws: for the clock of the committed transcripts
// it must give exactly those runs, or every sweep built on it checks the wrong thing.
TEST(Draws, GiveTheRunsOfTheCommittedTranscripts)
{
    const support::ProftableRun proftable = support::proftable_run(support::GOLDEN_CLOCK);
    EXPECT_EQ(support::first_lines(proftable, static_cast<int>(proftable.lines.size())),
              support::golden("proftable.out"));
    EXPECT_EQ(proftable.file, support::golden("professions.txt"));

    const support::ChainlistRun chainlist = support::chainlist_run(support::GOLDEN_CLOCK);
    EXPECT_EQ(chainlist.out, support::golden("chainlist.out"));
    EXPECT_EQ(chainlist.file, support::golden("test.txt"));
}

TEST(Draws, FindAClockUnderWhichEveryWatcherChildEndsAtOnce)
{
    const long clock = support::clock_for_instant_children();
    ASSERT_GT(clock, 0);
    // The draws follow from the seed in order, so it is set just before them. Each pass of the
    // loop takes one child's life time, and a further draw in between would shift the rest.
    support::seed_draws(clock);
    for (int child = 0; child < 4; ++child) {
        EXPECT_EQ(support::draw_life_time(), 0);
    }
}

// The reports' checks lean on the reader refusing what a course's JSON reader refuses.
TEST(JsonReader, ReadsAValueWholeAndRefusesWhatIsNoJson)
{
    support::JsonValue value;
    std::string error;
    ASSERT_TRUE(support::parse_json(
        " {\"a\": [1, -2.5e3, true, null], \"b\": \"t\\u00e9\\ud83d\\ude00\\n\\\"\xc3\xa9\"} ",
        value, error))
        << error;
    ASSERT_EQ(value.kind, support::JsonValue::Kind::object);
    ASSERT_EQ(value.members.size(), 2U);
    EXPECT_EQ(value.member("a")->items.size(), 4U);
    EXPECT_EQ(value.member("a")->items[1].number, -2500);
    // The escape 00e9 and the raw bytes c3 a9 give the same letter, and the surrogate pair d83d
    // de00 joins into one character, U+1F600, of four bytes in UTF-8.
    EXPECT_EQ(value.member("b")->string, "t\xc3\xa9\xf0\x9f\x98\x80\n\"\xc3\xa9");
    EXPECT_EQ(value.member("c"), nullptr);

    // Among these are a comma with nothing after it, a leading zero, a raw line break in a string,
    // bytes that are not UTF-8 (ff, and c0 af, an overlong form of the slash), half of a surrogate
    // pair, an escape that JSON lacks, and a second value after the first.
    const std::string refused[] = {
        "",        "{",        "[1,]",     "{\"a\" 1}",    "{\"a\": 1,}", "01",
        "1.",      "\"a\nb\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\\ud800\"", "\"\\x41\"",
        "[1] [2]", "tru",      "{1: 2}",
    };
    for (const std::string &text : refused) {
        EXPECT_FALSE(support::parse_json(text, value, error)) << text;
    }
}

} // namespace
