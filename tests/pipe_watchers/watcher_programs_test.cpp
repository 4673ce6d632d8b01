// poll and recordwatch end to end. Each run's output is read back by its grammar, so that a test
// can map descriptors to children through the retirement lines and check every byte of every child
// message, whatever order the children and the signals took.
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_processes.h"
#include "draws.h"
#include "held_back_output.h"
#include "lost_output.h"
#include "process.h"
#include "run_checks.h"
#include "transcript.h"

namespace {

using namespace std::chrono_literals;
using namespace watchers;
using support::BackgroundProcess;
using support::expect_end;
using support::Failure;
using support::RunOptions;
using support::RunResult;

TEST(PipeWatchers, PrintEveryByteOfEveryMessageOnceAndInOrder)
{
    long clock = quick_clocks(1).at(0);
    const std::string arguments[] = {"hi", "", "a\x0f\x10\x7f\x80\xc3\xa9\xff", long_argument()};
    std::vector<WatcherRun> runs;
    for (const Program &program : PROGRAMS) {
        for (const std::string &argument : arguments) {
            runs.push_back({&program, argument, clock, {}});
        }
    }
    std::vector<RunResult> results = run_together(runs);
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(std::string(runs[k].program->name) + " with an argument of " +
                     std::to_string(runs[k].argument.size()) + " bytes");
        expect_complete_run(results[k], *runs[k].program, runs[k].argument, life_times_at(clock));
    }
}

TEST(PipeWatchers, PrintBytesFromEightyUpAsEightDigits)
{
    long clock = quick_clocks(1).at(0);
    auto result = run_together({{&POLL, "\x80\xc3\xa9\xff", clock, {}}}).at(0);
    EXPECT_NE(result.out.find("[FFFFFF80][FFFFFFC3][FFFFFFA9][FFFFFFFF]"), std::string::npos)
        << result.out;
}

// A failed poll or read that an interruption explains is said and survived; the handler's
// waitpid failing on every call leaves ECHILD in errno each time it runs. A write cut short or
// interrupted is finished without a byte lost or repeated: every write of the parent's lines and
// of the children's messages is cut to its first half.
TEST(PipeWatchers, SurviveInterruptionsAndAHandlerThatLeavesEchild)
{
    const WatcherCase cases[] = {
        {.name = "poll interrupted",
         .failure = Failure{.call = "poll", .error = "EINTR"},
         .shows =
             "Opened 4 pipes, waiting...\n\ntry poll:\n\nPoll interrupted, repeat.\n\ntry poll:\n"},
        {.name = "read interrupted",
         .failure = Failure{.call = "read", .error = "EINTR", .at = 2},
         .shows = "]\nRead interrupted, repeat.\n"},
        {.name = "waitpid fails",
         .failure = Failure{.call = "waitpid", .error = "ECHILD", .times = 0}},
        // A child goes on from its parent's count of writes: the parent's eighth is past the
        // last child's.
        {.name = "write interrupted",
         .failure = Failure{.call = "write", .error = "EINTR", .at = 8, .times = 3}},
        {.name = "every write cut short",
         .failure = Failure{.call = "write", .times = 0, .short_write = true}},
    };
    long clock = quick_clocks(1).at(0);
    run_each_case_on_both(
        cases, clock, [&](const WatcherCase &c, const Program &program, const RunResult &result) {
            SCOPED_TRACE(c.name);
            expect_complete_run(result, program, "hi", life_times_at(clock));
            if (c.shows) {
                EXPECT_NE(result.out.find(*c.shows), std::string::npos);
            }
        });
}

// The lifetimes 3, 2, 1, 0: whichever live pipe the parent first waits on in a read, a child with a
// shorter lifetime ends a second or more before that pipe's own, so at least one read is
// interrupted, as SIGCHLD without SA_RESTART must make it. Each pipe is
// retired no earlier than its child's lifetime. A SIGCHLD landing right after the interrupted poll
// or read, with the handler's waitpid failing, must leave the EINTR that the watcher then tests.
TEST(PipeWatchers, SayWhenAChildsEndInterruptsAReadAndRetireEachPipeAfterItsLifetime)
{
    const LifeTimes life = {3, 2, 1, 0};
    const long clock = clock_for(life);
    ASSERT_GT(clock, 0);
    const Failure late_signal = {
        .call = "waitpid", .error = "ECHILD", .times = 0, .raise_after_eintr = SIGCHLD};
    std::vector<WatcherRun> runs;
    for (const Program &program : PROGRAMS) {
        runs.push_back({&program, "hi", clock});
        runs.push_back({&program, "hi", clock, late_signal});
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<BackgroundProcess>> processes;
    for (const WatcherRun &run : runs) {
        processes.push_back(
            std::make_unique<BackgroundProcess>(run.program->name, options_for(run)));
    }
    // When each retirement line was first seen: later than it came, never earlier.
    std::vector<std::map<int, std::chrono::steady_clock::duration>> retired(runs.size());
    const auto deadline = start + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           std::any_of(retired.begin(), retired.end(),
                       [](const auto &seen) { return seen.size() < CHILD_COUNT; })) {
        for (size_t k = 0; k < runs.size(); ++k) {
            processes[k]->drain(10ms);
            for (int child = 0; child < CHILD_COUNT; ++child) {
                if (!retired[k].contains(child) &&
                    processes[k]->out().find("Closing [" + std::to_string(child) + "]") !=
                        std::string::npos) {
                    retired[k][child] = std::chrono::steady_clock::now() - start;
                }
            }
        }
    }
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(std::string(runs[k].program->name) +
                     (runs[k].failure ? ", a SIGCHLD after each EINTR" : ""));
        RunResult result = processes[k]->finish(10s);
        expect_complete_run(result, *runs[k].program, "hi", life);
        EXPECT_NE(result.out.find("]\nRead interrupted, repeat.\n"), std::string::npos)
            << result.out;
        for (const auto &[child, after] : retired[k]) {
            EXPECT_GE(after, std::chrono::seconds(life[static_cast<size_t>(child)]))
                << "pipe " << child << " retired before its child's lifetime";
        }
    }
}

// Children ending while the parent waits in poll or in read, in twenty different orders.
TEST(PipeWatchers, EndNormallyRunAfterRun)
{
    std::vector<long> clocks = quick_clocks(20);
    ASSERT_EQ(clocks.size(), 20u);
    std::vector<WatcherRun> runs;
    for (size_t k = 0; k < clocks.size(); ++k) {
        runs.push_back({&PROGRAMS[k % std::size(PROGRAMS)], "hi", clocks[k], {}});
    }
    std::vector<RunResult> results = run_together(runs);
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(std::string(runs[k].program->name) + " at clock " +
                     std::to_string(runs[k].clock));
        expect_complete_run(results[k], *runs[k].program, "hi", life_times_at(runs[k].clock));
    }
}

// Started with standard input and standard error closed, the watchers still take the pipes'
// numbers from 3 up: a pipe on a standard number would stand in for the closed stream.
TEST(PipeWatchers, KeepTheirPipesOffClosedStandardDescriptors)
{
    long clock = quick_clocks(1).at(0);
    std::vector<WatcherRun> runs;
    for (const Program &program : PROGRAMS) {
        runs.push_back({.program = &program,
                        .argument = "hi",
                        .clock = clock,
                        .close_stdin_and_stderr = true});
    }
    std::vector<RunResult> results = run_together(runs);
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(runs[k].program->name);
        expect_complete_run(results[k], *runs[k].program, "hi", life_times_at(clock));
        std::set<int> read_ends;
        for (const EventLine &line :
             read_transcript(results[k].out, *runs[k].program, life_times_at(clock)).event_lines) {
            read_ends.insert(line.fd);
        }
        EXPECT_EQ(read_ends, (std::set<int>{3, 5, 7, 9}));
    }
}

TEST(PipeWatchers, WantExactlyOneArgument)
{
    const std::vector<std::string> wrong[] = {{}, {"one", "two"}};
    for (const Program &program : PROGRAMS) {
        for (const std::vector<std::string> &args : wrong) {
            SCOPED_TRACE(std::string(program.name) + " with " + std::to_string(args.size()));
            RunOptions options;
            options.args = args;
            expect_end(support::run_program(program.name, options), "", 1,
                       "Usage: " + support::program_path(program.name) + " <string>\n");
        }
    }
}

// Each failed call is reported by perror and ends the parent with status 1 where it happened;
// children already started run on to their own end.
TEST(PipeWatchers, ReportFailedCallsAndEndWithStatusOne)
{
    long clock = quick_clocks(1).at(0);
    LifeTimes life = life_times_at(clock);
    const WatcherCase cases[] = {
        {.failure =
             Failure{.call = "calloc", .error = "ENOMEM", .size = CHILD_COUNT * sizeof(pollfd)},
         .out = "",
         .err = "malloc: Cannot allocate memory\n"},
        {.failure = Failure{.call = "pipe", .error = "EMFILE", .at = 3},
         .out = life_time_lines(life, 3),
         .err = "pipe: Too many open files\n"},
        {.failure = Failure{.call = "fork", .error = "EAGAIN", .at = 2},
         .out = life_time_lines(life, 2),
         .err = "fork: Resource temporarily unavailable\n"},
        {.failure = Failure{.call = "poll", .error = "ENOMEM"},
         .out = header(life) + "\ntry poll:\n",
         .err = "poll: Cannot allocate memory\n"},
        // poll's children are still writing a message longer than a pipe holds: with the parent's
        // read ends gone they die of SIGPIPE, and the run's output closes with the parent's end.
        {.failure = Failure{.call = "poll", .error = "ENOMEM"},
         .argument = long_argument(),
         .out = header(life) + "\ntry poll:\n",
         .err = "poll: Cannot allocate memory\n"},
        // The first four closes are the parent's write ends, whose results are ignored.
        {.failure = Failure{.call = "close", .error = "EIO", .at = 5},
         .last = "closing",
         .err = "close pfds: Input/output error\n"},
    };
    run_each_case_on_both(
        cases, clock, [&](const WatcherCase &c, const Program &program, const RunResult &result) {
            SCOPED_TRACE(c.failure->call);
            if (c.last == nullptr) {
                expect_end(result, c.out, 1, c.err);
                return;
            }
            Transcript t = expect_transcript_end(result, program, life, 1, c.err);
            EXPECT_EQ(t.last, c.last) << result.out;
        });
}

// The parent reads a pipe one byte per call. When a read fails, before or after some bytes of a
// message came through, the watcher reports it and ends with status 1 right after the bytes it
// printed: the event line of the first pipe it serves, then one item for each byte read before.
TEST(PipeWatchers, ReportAReadThatFailsInTheMiddleOfAMessage)
{
    const long clock = support::clock_for_instant_children();
    ASSERT_GT(clock, 0);
    const LifeTimes life = life_times_at(clock);
    // The first pipe served holds at least the child's first write: the argument for poll, the
    // whole record, starting with the lifetime 0 and the cleared gap, for recordwatch.
    const std::string argument = "hello";
    constexpr long LAST_READ = 5;
    std::vector<WatcherRun> runs;
    for (const Program &program : PROGRAMS) {
        for (long at = 1; at <= LAST_READ; ++at) {
            runs.push_back(
                {&program, argument, clock, Failure{.call = "read", .error = "EIO", .at = at}});
        }
    }
    std::vector<RunResult> results = run_together(runs);
    for (size_t k = 0; k < runs.size(); ++k) {
        const Program &program = *runs[k].program;
        const auto bytes_read = static_cast<size_t>(runs[k].failure->at - 1);
        SCOPED_TRACE(std::string(program.name) + ", read " + std::to_string(bytes_read + 1));
        Transcript t =
            expect_transcript_end(results[k], program, life, 1, "read: Input/output error\n");
        ASSERT_EQ(t.event_lines.size(), 1u) << results[k].out;
        EXPECT_EQ(t.last, bytes_read == 0 ? "event line" : "byte item") << results[k].out;
        const std::string first_write =
            program.sends_record ? std::string(offsetof(ChildRecord, text), '\0') : argument;
        EXPECT_EQ(t.bytes_by_fd[t.event_lines[0].fd], first_write.substr(0, bytes_read));
    }
}

// Output that cannot be written is reported as the failed write of descriptor 1, at once, with a
// status of its own; the failed calls' status 1 stays theirs.
TEST(PipeWatchers, EndWithStatusTwoWhenOutputIsLost)
{
    long clock = quick_clocks(1).at(0);
    LifeTimes life = life_times_at(clock);
    std::vector<WatcherCase> cases;
    for (const support::LostOutput &lost : support::LOST_OUTPUTS) {
        cases.push_back({.name = lost.what, .lost = &lost, .err = support::stdout_report(lost)});
    }
    // The seventh write comes after "try poll:", with the four children running.
    cases.push_back({.name = "a write failing in the run",
                     .failure = Failure{.call = "write", .error = "EIO", .at = 7},
                     .out = header(life) + "\ntry poll:\n",
                     .err = "stdout: Input/output error\n"});
    run_each_case_on_both(cases, clock,
                          [&](const WatcherCase &c, const Program &, const RunResult &result) {
                              SCOPED_TRACE(c.name);
                              expect_end(result, c.out, 2, c.err);
                          });
}

// Waits until `pid` has had children and has reaped them all, for at most `limit`; tells whether
// it saw that happen.
bool wait_for_reaping(pid_t pid, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
        bool now = !support::child_states(pid).empty();
        if (seen && !now) {
            return true;
        }
        seen = seen || now;
        usleep(10'000);
    }
    return false;
}

// Descriptor 1 is filled but for the room of the lines up to the first byte item, and read only
// once the children have ended, so that their SIGCHLD lands while the parent waits inside that
// item's write.
TEST(PipeWatchers, FinishALineThatAChildsEndInterrupts)
{
    if (!std::filesystem::exists("/proc/self/stat")) {
        support::skip_or_fail_in_ci("no /proc here to tell of a process's children");
        return;
    }
    long clock = clock_for({1, 1, 1, 1});
    ASSERT_GT(clock, 0);
    LifeTimes life = life_times_at(clock);
    for (const Program &program : PROGRAMS) {
        SCOPED_TRACE(program.name);
        support::ScratchDir dir;
        size_t room = header(life).size() + std::string("\ntry poll:\n").size() +
                      event_line(program, 3, POLLIN).size();
        support::HeldBackOutput output(dir, room);
        ASSERT_TRUE(output.ready()) << "the FIFO could not be set up";
        RunOptions options = options_for({&program, "hi", clock});
        options.stdout_path = output.path();
        BackgroundProcess process(program.name, options);
        EXPECT_TRUE(wait_for_reaping(process.pid(), 10s))
            << "the children were not seen to start and be reaped while the output was held back";
        std::string out = output.drain();
        RunResult result = process.finish(10s);
        result.out = out;
        expect_complete_run(result, program, "hi", life);
    }
}

} // namespace
