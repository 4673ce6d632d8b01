// How a run of poll or recordwatch reads: the programs, the lifetimes that a fixed clock gives, the
// transcript that a run's output is read back into, the checks of a whole run, and the runs that
// the tests start together, all at once since each one mostly sleeps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lost_output.h"
#include "process.h"
#include "watcher.h"

namespace watchers {

// The record that a recordwatch child sends, laid out as that program declares it.
struct ChildRecord {
    uint8_t life_time;
    char *text;
};

struct Program {
    const char *name;
    bool sends_record;  // a ChildRecord rather than the argument, index and lifetime
    std::string margin; // at both ends of an event line
};
inline const Program PROGRAMS[] = {{"poll", false, "  "}, {"recordwatch", true, " "}};
inline const Program &POLL = PROGRAMS[0];

// The line that reports `events` on descriptor `fd`.
std::string event_line(const Program &program, int fd, int events);

using LifeTimes = std::array<int, CHILD_COUNT>;

// The lifetimes that the programs draw when the clock says `clock`.
LifeTimes life_times_at(long clock);

// `count` clock values whose lifetimes are all 0 or 1 with at least one of each, so that a run
// takes about a second and shows both a child that hangs up at once and one that waits.
std::vector<long> quick_clocks(size_t count);

// The first clock value from 1 up under which the programs draw these lifetimes, or -1.
long clock_for(const LifeTimes &wanted);

std::string life_time_lines(const LifeTimes &life_times, size_t count);
std::string header(const LifeTimes &life_times);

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

Transcript read_transcript(std::string_view out, const Program &program, const LifeTimes &life);

// The run ended by itself with `status` after writing `err`, and its output keeps to the grammar;
// returns what that output says.
Transcript expect_transcript_end(const support::RunResult &result, const Program &program,
                                 const LifeTimes &life, int status, const std::string &err);

// A whole run: its transcript, each message, the event lines and the count-down to the end.
void expect_complete_run(const support::RunResult &result, const Program &program,
                         const std::string &argument, const LifeTimes &life);

struct WatcherRun {
    const Program *program;
    std::string argument;
    long clock;
    std::optional<support::Failure> failure = {};
    const support::LostOutput *lost = nullptr; // instead of the captured pipe
    bool close_stdin_and_stderr = false;
};

support::RunOptions options_for(const WatcherRun &run);

// Starts every run at once and collects them in order.
std::vector<support::RunResult> run_together(const std::vector<WatcherRun> &runs);

// A case of a table that runs on both programs: how it runs, and what its test expects.
struct WatcherCase {
    std::string name = {};
    std::optional<support::Failure> failure = {};
    const support::LostOutput *lost = nullptr; // instead of the captured pipe
    std::string argument = "hi";
    std::string out = {};                  // all of it, for a failure before the first pass
    const char *last = nullptr;            // otherwise, the last thing printed
    std::string err = {};                  // all of standard error
    std::optional<std::string> shows = {}; // after the lifetimes, beside the whole run
};

using CaseCheck =
    std::function<void(const WatcherCase &, const Program &, const support::RunResult &)>;

// Runs both programs under each case, all at once, and hands every result to `check` with its case
// and program.
void run_each_case_on_both(std::span<const WatcherCase> cases, long clock, const CaseCheck &check);

// Longer than a pipe holds, so that poll's children wait inside write until they are read.
std::string long_argument();

} // namespace watchers
