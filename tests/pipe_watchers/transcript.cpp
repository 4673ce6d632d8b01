// The watcher runs and the grammar of their output, as transcript.h declares them.
#include <poll.h>
#include <stdlib.h>

#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "draws.h"
#include "transcript.h"

namespace watchers {

using namespace std::chrono_literals;
using support::BackgroundProcess;
using support::RunOptions;
using support::RunResult;

namespace {

// An x86-64 user-space address has 48 bits: the top two of its eight bytes are zero.
constexpr size_t ADDRESS_BYTES_USED = 6;

// An event line's columns, in their order: the word where the event came, blanks as wide where not.
struct Column {
    // Each word carries its trailing blank, so its size is the whole width of the column, whether
    // the word or blanks fill it.
    std::string_view word;
    int bit;
};
// Both event_line and read_transcript walk this table, so a change of order or width here changes
// the text that is built and the text that is accepted together.
constexpr Column COLUMNS[] = {{"POLLIN ", POLLIN},
                              {"POLLHUP ", POLLHUP},
                              {"POLLNVAL ", POLLNVAL},
                              {"POLLPRI ", POLLPRI},
                              {"POLLERR ", POLLERR}};

} // namespace

std::string event_line(const Program &program, int fd, int events)
{
    std::string line = program.margin + "fd=" + std::to_string(fd) + "; events: ";
    for (const Column &column : COLUMNS) {
        // An absent event still takes its full width, which lets read_transcript cut the columns
        // by size alone: for POLLHUP without POLLIN, seven blanks come before the word.
        line += (events & column.bit) != 0 ? std::string(column.word)
                                           : std::string(column.word.size(), ' ');
    }
    return line + program.margin;
}

LifeTimes life_times_at(long clock)
{
    // The seed must be set before the first draw, and the draws are then taken in the order of the
    // children, so that entry i belongs to child i.
    support::seed_draws(clock);
    LifeTimes life_times;
    for (int &life_time : life_times) {
        life_time = support::draw_life_time();
    }
    return life_times;
}

std::vector<long> quick_clocks(size_t count)
{
    std::vector<long> clocks;
    // The search covers a million clock values and may give back fewer than `count`; callers check
    // the size or use at().
    for (long clock = 1'700'000'000; clocks.size() < count && clock < 1'701'000'000; ++clock) {
        LifeTimes life = life_times_at(clock);
        std::set<int> values(life.begin(), life.end());
        // Comparing the set of distinct values tests both conditions at once: 0, 1, 1, 0 gives {0,
        // 1} and passes, while 0, 0, 0, 0 gives {0} and 0, 1, 2, 1 gives {0, 1, 2}, and both fail.
        if (values == std::set<int>{0, 1}) {
            clocks.push_back(clock);
        }
    }
    return clocks;
}

long clock_for(const LifeTimes &wanted)
{
    // A plain search that seeds and draws anew for each value; -1 means only that no clock below
    // ten million matched, so callers assert a positive result before they use it.
    for (long clock = 1; clock < 10'000'000; ++clock) {
        if (life_times_at(clock) == wanted) {
            return clock;
        }
    }
    return -1;
}

// A `count` below CHILD_COUNT gives the output of a run that stopped early, such as three lines
// when the third pipe fails. It must not exceed CHILD_COUNT, since the array is indexed unchecked.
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
    // The 4 is spelled out here while the lines before it follow CHILD_COUNT, so the two have to
    // change together.
    return life_time_lines(life_times, CHILD_COUNT) + "Opened 4 pipes, waiting...\n";
}

namespace {

// A cursor over the output: `text_` stays whole and `rest_` is its unread tail, which gives the
// offset by subtraction. Both are views, so the text must outlive the reader. A take that returns
// false has consumed nothing.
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
        // Near the end this yields fewer than `count` characters; the prefix removed is therefore
        // the size taken, since removing more than is left would be undefined.
        std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(taken.size());
        return taken;
    }
    bool take_number(int *value)
    {
        size_t digits = 0;
        // Nine digits at most, so the value is no more than 999,999,999 and stoi cannot overflow
        // an int. A tenth digit stays unread and makes the next take fail.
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
    // The longest item, "[FFFFFFFF]", has its closing bracket at index 9. A missing bracket gives
    // npos, which is greater than 9 and is refused by the same test.
    size_t end = in.rest().find(']');
    if (!in.rest().starts_with("[") || end > 9) {
        return false;
    }
    std::string item(in.rest().substr(0, end + 1));
    // strtoul skips the blank in "[ F]" and stops at the bracket; the mask brings FFFFFF80 back to
    // 0x80.
    auto byte = static_cast<unsigned char>(strtoul(item.c_str() + 1, nullptr, 16) & 0xFF);
    // Printing the byte again and comparing catches what strtoul lets through: "[0F]" also reads
    // as 15, but the item for 15 is "[ F]".
    if (item != item_for(byte)) {
        return false;
    }
    in.take(item);
    bytes->push_back(static_cast<char>(byte));
    return true;
}

} // namespace

// Reads strictly forward: the header, then passes that each open with "try poll:" and hold event
// lines, each followed by its bytes or its retirement. Output may stop after certain complete
// steps without a fault, as a failed call makes it do; `last` then tells where.
Transcript read_transcript(std::string_view out, const Program &program, const LifeTimes &life)
{
    Transcript t;
    Reader in(out);
    // Returns a copy of the transcript as far as it was read, so each caller below leaves at the
    // first fault. The offset is the reader's position at the time of the call.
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
        // An interrupted poll reports no descriptors, so it adds no entry to `passes`.
        if (in.take("\nPoll interrupted, repeat.\n")) {
            t.last = "poll interrupted";
            continue;
        }
        std::vector<int> &pass = t.passes.emplace_back();
        // `start` is noted before the opening margin is taken, so that since(start) later gives
        // the whole event line with both margins.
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
            // POLLIN decides even when POLLHUP comes with it: the pipe is read, and a retirement
            // line is expected only after an event line without POLLIN.
            if ((events & POLLIN) != 0) {
                // Bytes are appended under the descriptor, so a message read in pieces over
                // several passes comes together in order.
                while (take_item(in, &t.bytes_by_fd[fd])) {
                    t.last = "byte item";
                }
                // The longer text must be tried first: it also begins with a newline, and the
                // plain newline below would take that and leave the rest unreadable.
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
            // The line names the descriptor twice, and both must be the one just reported; a
            // descriptor already in the map has been retired before.
            if (pipefd != fd || entry_fd != fd || t.child_by_fd.contains(fd)) {
                return fault("a retirement of the reported descriptor, once");
            }
            t.child_by_fd[fd] = child;
            // A run whose close fails prints nothing after the closing line, so the end of the
            // output is accepted here and `last` stays "closing".
            if (in.done()) {
                break;
            }
            // The count must fall by exactly one each time, from 3 after the first retirement to 0
            // after the fourth.
            if (!in.take("Still opened fds ") || !in.take_number(&left) || !in.take("\n") ||
                left != open - 1) {
                return fault("\"Still opened fds " + std::to_string(open - 1) + "\"");
            }
            t.last = "still opened";
            open = left;
            t.still_open.push_back(left);
        }
        // A pass without event lines is accepted only at the very end of the output, where a
        // failing poll leaves it.
        if (pass.empty() && !in.done()) {
            return fault("an event line after a successful poll");
        }
    }
    return t;
}

namespace {

// What child `i` sends, as far as the test can know it: all of it for poll; for recordwatch the
// lifetime and the seven cleared bytes, the address being the same for all four children.
void expect_messages(const Transcript &t, const Program &program, const std::string &argument,
                     const LifeTimes &life)
{
    // Event lines name descriptors and only retirement lines name children, so the bytes are first
    // regrouped by child; one that sent nothing gets an empty string.
    std::map<int, std::string> bytes_by_child;
    for (const auto &[fd, child] : t.child_by_fd) {
        bytes_by_child[child] = t.bytes_by_fd.contains(fd) ? t.bytes_by_fd.at(fd) : "";
    }
    // Four distinct keys with 0 the lowest and 3 the highest can only be 0, 1, 2 and 3. Two
    // descriptors retired for the same child would leave fewer keys. The indexing by child below
    // relies on this.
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
            // For the argument "hi", child 2 with lifetime 1 sends four bytes: 'h', 'i', 2 and 1.
            EXPECT_EQ(bytes, argument + static_cast<char>(child) + life_time);
            continue;
        }
        // With eight-byte pointers this is 8: the lifetime byte, then seven bytes of padding that
        // must arrive as zeros.
        constexpr size_t TEXT_AT = offsetof(ChildRecord, text);
        ASSERT_EQ(bytes.size(), sizeof(ChildRecord));
        EXPECT_EQ(bytes.substr(0, TEXT_AT), life_time + std::string(TEXT_AT - 1, '\0'));
        const std::string address = bytes.substr(TEXT_AT);
        EXPECT_EQ(address, bytes_by_child[0].substr(TEXT_AT)) << "the argument's address";
        // The lowest byte comes first in memory, so the two zero bytes of the address are the last
        // two of its eight.
        EXPECT_EQ(address.substr(ADDRESS_BYTES_USED),
                  std::string(sizeof(char *) - ADDRESS_BYTES_USED, '\0'));
        EXPECT_NE(address, std::string(sizeof(char *), '\0'));
    }
}

} // namespace

Transcript expect_transcript_end(const RunResult &result, const Program &program,
                                 const LifeTimes &life, int status, const std::string &err)
{
    // These checks do not stop the test, so a wrong status or error text is reported along with
    // any fault in the transcript.
    EXPECT_EQ(result.err, err);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, status);
    EXPECT_FALSE(result.timed_out) << "a process of the run outlived the time limit";
    Transcript t = read_transcript(result.out, program, life);
    EXPECT_EQ(t.fault, "") << result.out;
    return t;
}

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
        // Children must strictly rise within a pass, so a descriptor reported twice in one pass
        // fails as well.
        for (size_t k = 1; k < pass.size(); ++k) {
            EXPECT_LT(t.child_by_fd.at(pass[k - 1]), t.child_by_fd.at(pass[k]))
                << "entries visited out of order";
        }
    }
    for (const EventLine &line : t.event_lines) {
        SCOPED_TRACE(line.text);
        // Building the line again from its parsed fields checks its spelling as a whole, the form
        // of the number included.
        EXPECT_EQ(line.text, event_line(program, line.fd, line.events));
        EXPECT_TRUE(line.events == POLLIN || line.events == POLLHUP ||
                    line.events == (POLLIN | POLLHUP))
            << "a report a pipe does not give";
    }
}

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

// All processes are started in the first loop and awaited only in the second; one loop for both
// would run them one after another. Result k belongs to run k.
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

void run_each_case_on_both(std::span<const WatcherCase> cases, long clock, const CaseCheck &check)
{
    std::vector<WatcherRun> runs;
    for (const WatcherCase &c : cases) {
        for (const Program &program : PROGRAMS) {
            runs.push_back({&program, c.argument, clock, c.failure, c.lost});
        }
    }
    std::vector<RunResult> results = run_together(runs);
    for (size_t k = 0; k < runs.size(); ++k) {
        SCOPED_TRACE(runs[k].program->name);
        // Runs were added case by case with one entry per program, so dividing finds the case:
        // with two programs, results 4 and 5 both belong to case 2.
        check(cases[k / std::size(PROGRAMS)], *runs[k].program, results[k]);
    }
}

std::string long_argument()
{
    // A Linux pipe holds 65,536 bytes by default, which 70,000 exceeds.
    std::string text(70'000, ' ');
    for (size_t k = 0; k < text.size(); ++k) {
        // The letters repeat every 26 bytes, so a single byte lost or doubled shifts all that
        // follow and shows in the comparison.
        text[k] = static_cast<char>('a' + k % 26);
    }
    return text;
}

} // namespace watchers
