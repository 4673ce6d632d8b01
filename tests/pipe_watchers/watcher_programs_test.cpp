// poll and recordwatch end to end. Each run's output is read back by its grammar, so that a test
// can map descriptors to children through the retirement lines and check every byte of every child
// message, whatever order the children and the signals took.
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "child_processes.h"
#include "draws.h"
#include "held_back_output.h"
#include "lost_output.h"
#include "process.h"
#include "run_checks.h"
#include "watcher.h"

namespace {

using namespace std::chrono_literals;
using support::BackgroundProcess;
using support::expect_end;
using support::Failure;
using support::RunOptions;
using support::RunResult;

// The record that a recordwatch child sends, laid out as that program declares it.
struct ChildRecord {
    uint8_t life_time;
    char *text;
};
// An x86-64 user-space address has 48 bits: the top two of its eight bytes are zero.
constexpr size_t ADDRESS_BYTES_USED = 6;

struct Program {
    const char *name;
    bool sends_record;  // a ChildRecord rather than the argument, index and lifetime
    std::string margin; // at both ends of an event line
};
const Program PROGRAMS[] = {{"poll", false, "  "}, {"recordwatch", true, " "}};
const Program &POLL = PROGRAMS[0];

// An event line's columns, in their order: the word where the event came, blanks as wide where not.
struct Column {
    std::string_view word;
    int bit;
};
constexpr Column COLUMNS[] = {{"POLLIN ", POLLIN},
                              {"POLLHUP ", POLLHUP},
                              {"POLLNVAL ", POLLNVAL},
                              {"POLLPRI ", POLLPRI},
                              {"POLLERR ", POLLERR}};

// The line that reports `events` on descriptor `fd`.
std::string event_line(const Program &program, int fd, int events)
{
    std::string line = program.margin + "fd=" + std::to_string(fd) + "; events: ";
    for (const Column &column : COLUMNS) {
        line += (events & column.bit) != 0 ? std::string(column.word)
                                           : std::string(column.word.size(), ' ');
    }
    return line + program.margin;
}

using LifeTimes = std::array<int, CHILD_COUNT>;

// The lifetimes that the programs draw when the clock says `clock`.
LifeTimes life_times_at(long clock)
{
    support::seed_draws(clock);
    LifeTimes life_times;
    for (int &life_time : life_times) {
        life_time = support::draw_life_time();
    }
    return life_times;
}

// `count` clock values whose lifetimes are all 0 or 1 with at least one of each, so that a run
// takes about a second and shows both a child that hangs up at once and one that waits.
std::vector<long> quick_clocks(size_t count)
{
    std::vector<long> clocks;
    for (long clock = 1'700'000'000; clocks.size() < count && clock < 1'701'000'000; ++clock) {
        LifeTimes life = life_times_at(clock);
        std::set<int> values(life.begin(), life.end());
        if (values == std::set<int>{0, 1}) {
            clocks.push_back(clock);
        }
    }
    return clocks;
}

// The first clock value from 1 up under which the programs draw these lifetimes, or -1.
long clock_for(const LifeTimes &wanted)
{
    for (long clock = 1; clock < 10'000'000; ++clock) {
        if (life_times_at(clock) == wanted) {
            return clock;
        }
    }
    return -1;
}

std::string life_time_lines(const LifeTimes &life_times, size_t count)
{
    std::string lines;
    for (size_t i = 0; i < count; ++i) {
        lines +=
            "child " + std::to_string(i) + " life time is " + std::to_string(life_times[i]) + "\n";
    }
    return lines;
}

std::string header(const LifeTimes &life_times)
{
    return life_time_lines(life_times, CHILD_COUNT) + "Opened 4 pipes, waiting...\n";
}

struct EventLine {
    int fd;
    int events;
    std::string text;
};

// What one run's output says. `fault` describes the first place where the output leaves the
// grammar; `last` names the last thing read, for a run that ends early.
struct Transcript {
    std::vector<EventLine> event_lines;
    std::vector<std::vector<int>> passes; // the descriptors reported in each pass, in order
    std::map<int, std::string> bytes_by_fd;
    std::map<int, int> child_by_fd; // from the retirement lines
    std::vector<int> still_open;    // the count after each retirement
    std::string last;
    std::string fault;
};

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text), rest_(text) {}

    bool done() const { return rest_.empty(); }
    size_t offset() const { return text_.size() - rest_.size(); }
    std::string_view since(size_t start) const { return text_.substr(start, offset() - start); }
    std::string_view rest() const { return rest_; }

    bool take(std::string_view prefix)
    {
        if (!rest_.starts_with(prefix)) {
            return false;
        }
        rest_.remove_prefix(prefix.size());
        return true;
    }
    std::string_view take_up_to(size_t count)
    {
        std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(taken.size());
        return taken;
    }
    bool take_number(int *value)
    {
        size_t digits = 0;
        while (digits < rest_.size() && digits < 9 && rest_[digits] >= '0' &&
               rest_[digits] <= '9') {
            ++digits;
        }
        if (digits == 0) {
            return false;
        }
        *value = std::stoi(std::string(take_up_to(digits)));
        return true;
    }

  private:
    std::string_view text_;
    std::string_view rest_;
};

// How the watchers print a byte: as its value widened from a signed char, so that 0x0F is " F",
// 0x7F is "7F" and 0x80 to 0xFF are "FFFFFF80" to "FFFFFFFF".
std::string item_for(unsigned char byte)
{
    constexpr char DIGITS[] = "0123456789ABCDEF";
    const std::string low = {DIGITS[byte / 16], DIGITS[byte % 16]};
    if (byte >= 0x80) {
        return "[FFFFFF" + low + "]";
    }
    return "[" + (byte < 0x10 ? " " + low.substr(1) : low) + "]";
}

// One byte item; false unless it is printed exactly as item_for says.
bool take_item(Reader &in, std::string *bytes)
{
    size_t end = in.rest().find(']');
    if (!in.rest().starts_with("[") || end > 9) {
        return false;
    }
    std::string item(in.rest().substr(0, end + 1));
    auto byte = static_cast<unsigned char>(strtoul(item.c_str() + 1, nullptr, 16) & 0xFF);
    if (item != item_for(byte)) {
        return false;
    }
    in.take(item);
    bytes->push_back(static_cast<char>(byte));
    return true;
}

Transcript read_transcript(std::string_view out, const Program &program, const LifeTimes &life)
{
    Transcript t;
    Reader in(out);
    auto fault = [&](const std::string &what) {
        t.fault = what + " expected at offset " + std::to_string(in.offset()) + ", before \"" +
                  std::string(in.rest().substr(0, 40)) + "\"";
        return t;
    };
    if (!in.take(header(life))) {
        return fault("the four lifetimes and \"Opened 4 pipes\"");
    }
    t.last = "opened";
    int open = CHILD_COUNT;
    while (!in.done()) {
        if (open == 0) {
            return fault("the end after the last retirement");
        }
        if (!in.take("\ntry poll:\n")) {
            return fault("\"try poll:\"");
        }
        t.last = "try poll";
        if (in.take("\nPoll interrupted, repeat.\n")) {
            t.last = "poll interrupted";
            continue;
        }
        std::vector<int> &pass = t.passes.emplace_back();
        for (size_t start = in.offset(); in.take(program.margin + "fd="); start = in.offset()) {
            int fd = 0;
            if (!in.take_number(&fd) || !in.take("; events: ")) {
                return fault("an event line");
            }
            int events = 0;
            for (const Column &column : COLUMNS) {
                std::string_view text = in.take_up_to(column.word.size());
                if (text == column.word) {
                    events |= column.bit;
                } else if (text != std::string(column.word.size(), ' ')) {
                    return fault(std::string(column.word) + "or blanks");
                }
            }
            if (!in.take(program.margin)) {
                return fault("the event line's closing margin");
            }
            t.event_lines.push_back({fd, events, std::string(in.since(start))});
            t.last = "event line";
            pass.push_back(fd);
            if ((events & POLLIN) != 0) {
                while (take_item(in, &t.bytes_by_fd[fd])) {
                    t.last = "byte item";
                }
                if (in.take("\nRead interrupted, repeat.\n")) {
                    t.last = "read interrupted";
                } else if (in.take("\n")) {
                    t.last = "end of stream";
                } else if (!in.done()) {
                    return fault("a byte item or the end of the read");
                }
                continue;
            }
            int child = 0, pipefd = 0, entry_fd = 0, left = 0;
            if (!in.take("Closing [") || !in.take_number(&child) || !in.take("], pipefd ") ||
                !in.take_number(&pipefd) || !in.take(", pfds.fd ") || !in.take_number(&entry_fd) ||
                !in.take("\n")) {
                return fault("a retirement line");
            }
            t.last = "closing";
            if (pipefd != fd || entry_fd != fd || t.child_by_fd.contains(fd)) {
                return fault("a retirement of the reported descriptor, once");
            }
            t.child_by_fd[fd] = child;
            if (in.done()) {
                break;
            }
            if (!in.take("Still opened fds ") || !in.take_number(&left) || !in.take("\n") ||
                left != open - 1) {
                return fault("\"Still opened fds " + std::to_string(open - 1) + "\"");
            }
            t.last = "still opened";
            open = left;
            t.still_open.push_back(left);
        }
        if (pass.empty() && !in.done()) {
            return fault("an event line after a successful poll");
        }
    }
    return t;
}

// What child `i` sends, as far as the test can know it: all of it for poll; for recordwatch the
// lifetime and the seven cleared bytes, the address being the same for all four children.
void expect_messages(const Transcript &t, const Program &program, const std::string &argument,
                     const LifeTimes &life)
{
    std::map<int, std::string> bytes_by_child;
    for (const auto &[fd, child] : t.child_by_fd) {
        bytes_by_child[child] = t.bytes_by_fd.contains(fd) ? t.bytes_by_fd.at(fd) : "";
    }
    ASSERT_EQ(bytes_by_child.size(), static_cast<size_t>(CHILD_COUNT));
    ASSERT_EQ(bytes_by_child.begin()->first, 0);
    ASSERT_EQ(bytes_by_child.rbegin()->first, CHILD_COUNT - 1);
    for (const auto &[fd, bytes] : t.bytes_by_fd) {
        EXPECT_TRUE(t.child_by_fd.contains(fd)) << "bytes from descriptor " << fd;
    }
    for (const auto &[child, bytes] : bytes_by_child) {
        SCOPED_TRACE("child " + std::to_string(child));
        auto life_time = static_cast<char>(life[static_cast<size_t>(child)]);
        if (!program.sends_record) {
            EXPECT_EQ(bytes, argument + static_cast<char>(child) + life_time);
            continue;
        }
        constexpr size_t TEXT_AT = offsetof(ChildRecord, text);
        ASSERT_EQ(bytes.size(), sizeof(ChildRecord));
        EXPECT_EQ(bytes.substr(0, TEXT_AT), life_time + std::string(TEXT_AT - 1, '\0'));
        const std::string address = bytes.substr(TEXT_AT);
        EXPECT_EQ(address, bytes_by_child[0].substr(TEXT_AT)) << "the argument's address";
        EXPECT_EQ(address.substr(ADDRESS_BYTES_USED),
                  std::string(sizeof(char *) - ADDRESS_BYTES_USED, '\0'));
        EXPECT_NE(address, std::string(sizeof(char *), '\0'));
    }
}

// The run ended by itself with `status` after writing `err`, and its output keeps to the grammar;
// returns what that output says.
Transcript expect_transcript_end(const RunResult &result, const Program &program,
                                 const LifeTimes &life, int status, const std::string &err)
{
    EXPECT_EQ(result.err, err);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, status);
    EXPECT_FALSE(result.timed_out) << "a process of the run outlived the time limit";
    Transcript t = read_transcript(result.out, program, life);
    EXPECT_EQ(t.fault, "") << result.out;
    return t;
}

// A whole run: its transcript, each message, the event lines and the count-down to the end.
void expect_complete_run(const RunResult &result, const Program &program,
                         const std::string &argument, const LifeTimes &life)
{
    Transcript t = expect_transcript_end(result, program, life, 0, "");
    if (!t.fault.empty()) {
        return; // said already; what follows would only repeat it
    }
    EXPECT_EQ(t.still_open, (std::vector<int>{3, 2, 1, 0}));
    expect_messages(t, program, argument, life);
    for (const std::vector<int> &pass : t.passes) {
        for (size_t k = 1; k < pass.size(); ++k) {
            EXPECT_LT(t.child_by_fd.at(pass[k - 1]), t.child_by_fd.at(pass[k]))
                << "entries visited out of order";
        }
    }
    for (const EventLine &line : t.event_lines) {
        SCOPED_TRACE(line.text);
        EXPECT_EQ(line.text, event_line(program, line.fd, line.events));
        EXPECT_TRUE(line.events == POLLIN || line.events == POLLHUP ||
                    line.events == (POLLIN | POLLHUP))
            << "a report a pipe does not give";
    }
}

struct WatcherRun {
    const Program *program;
    std::string argument;
    long clock;
    std::optional<Failure> failure = {};
    const support::LostOutput *lost = nullptr; // instead of the captured pipe
    bool close_stdin_and_stderr = false;
};

RunOptions options_for(const WatcherRun &run)
{
    RunOptions options;
    options.args = {run.argument};
    options.fixed_clock(run.clock);
    if (run.failure) {
        options.fail(*run.failure);
    }
    if (run.lost != nullptr) {
        support::lose_output(options, *run.lost);
    }
    options.close_stdin = run.close_stdin_and_stderr;
    options.close_stderr = run.close_stdin_and_stderr;
    return options;
}

// Starts every run at once, since each one mostly sleeps, and collects them in order.
std::vector<RunResult> run_together(const std::vector<WatcherRun> &runs)
{
    std::vector<std::unique_ptr<BackgroundProcess>> processes;
    for (const WatcherRun &run : runs) {
        processes.push_back(
            std::make_unique<BackgroundProcess>(run.program->name, options_for(run)));
    }
    std::vector<RunResult> results;
    for (auto &process : processes) {
        results.push_back(process->finish(20s));
    }
    return results;
}

// Runs both programs with the argument "hi", or the case's own, each under the failure of each
// case, all at once, and hands every result to `check` with its case and program.
template <typename Cases, typename Check>
void run_each_case_on_both(const Cases &cases, long clock, Check check)
{
    std::vector<WatcherRun> runs;
    for (const auto &c : cases) {
        for (const Program &program : PROGRAMS) {
            WatcherRun &run = runs.emplace_back(WatcherRun{&program, "hi", clock, c.failure});
            if constexpr (requires { c.lost; }) {
                run.lost = c.lost;
            }
            if constexpr (requires { c.argument; }) {
                run.argument = c.argument;
            }
        }
    }
    std::vector<RunResult> results = run_together(runs);
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(runs[k].program->name);
        check(cases[k / std::size(PROGRAMS)], *runs[k].program, results[k]);
    }
}

std::string long_argument()
{
    // Longer than a pipe holds, so that poll's children wait inside write until they are read.
    std::string text(70'000, ' ');
    for (size_t k = 0; k < text.size(); ++k) {
        text[k] = static_cast<char>('a' + k % 26);
    }
    return text;
}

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
    struct Case {
        const char *name;
        Failure failure;
        std::optional<std::string> shows = {}; // after the lifetimes, beside the whole run
    };
    const Case cases[] = {
        {"poll interrupted",
         {.call = "poll", .error = "EINTR"},
         "Opened 4 pipes, waiting...\n\ntry poll:\n\nPoll interrupted, repeat.\n\ntry poll:\n"},
        {"read interrupted",
         {.call = "read", .error = "EINTR", .at = 2},
         "]\nRead interrupted, repeat.\n"},
        {"waitpid fails", {.call = "waitpid", .error = "ECHILD", .times = 0}},
        // A child goes on from its parent's count of writes: the parent's eighth is past the
        // last child's.
        {"write interrupted", {.call = "write", .error = "EINTR", .at = 8, .times = 3}},
        {"every write cut short", {.call = "write", .times = 0, .short_write = true}},
    };
    long clock = quick_clocks(1).at(0);
    run_each_case_on_both(cases, clock,
                          [&](const Case &c, const Program &program, const RunResult &result) {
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
    struct Case {
        Failure failure;
        const char *err;
        std::string out;            // all of it, for a failure before the first pass
        const char *last = nullptr; // otherwise, the last thing printed
        std::string argument = "hi";
    };
    const Case cases[] = {
        {{.call = "calloc", .error = "ENOMEM", .size = CHILD_COUNT * sizeof(pollfd)},
         "malloc: Cannot allocate memory\n",
         ""},
        {{.call = "pipe", .error = "EMFILE", .at = 3},
         "pipe: Too many open files\n",
         life_time_lines(life, 3)},
        {{.call = "fork", .error = "EAGAIN", .at = 2},
         "fork: Resource temporarily unavailable\n",
         life_time_lines(life, 2)},
        {{.call = "poll", .error = "ENOMEM"},
         "poll: Cannot allocate memory\n",
         header(life) + "\ntry poll:\n"},
        // poll's children are still writing a message longer than a pipe holds: with the parent's
        // read ends gone they die of SIGPIPE, and the run's output closes with the parent's end.
        {{.call = "poll", .error = "ENOMEM"},
         "poll: Cannot allocate memory\n",
         header(life) + "\ntry poll:\n",
         nullptr,
         long_argument()},
        // The first four closes are the parent's write ends, whose results are ignored.
        {{.call = "close", .error = "EIO", .at = 5},
         "close pfds: Input/output error\n",
         "",
         "closing"},
    };
    run_each_case_on_both(cases, clock,
                          [&](const Case &c, const Program &program, const RunResult &result) {
                              SCOPED_TRACE(c.failure.call);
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
    struct Case {
        std::string name;
        std::optional<Failure> failure;
        const support::LostOutput *lost;
        std::string out;
        std::string err;
    };
    std::vector<Case> cases;
    for (const support::LostOutput &lost : support::LOST_OUTPUTS) {
        cases.push_back({lost.what, {}, &lost, "", support::stdout_report(lost)});
    }
    // The seventh write comes after "try poll:", with the four children running.
    cases.push_back({"a write failing in the run",
                     Failure{.call = "write", .error = "EIO", .at = 7}, nullptr,
                     header(life) + "\ntry poll:\n", "stdout: Input/output error\n"});
    run_each_case_on_both(cases, clock,
                          [&](const Case &c, const Program &, const RunResult &result) {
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
