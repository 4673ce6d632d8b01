// The tests' one copy of the programs' draws. Under a fixed clock a program's seed is known, so
// from it this unit works out every value the program draws and the whole runs of proftable and
// chainlist that follow; tests that sweep many seeds use it. For one clock value the runs are also
// committed as transcripts in golden/, where a reader sees the exact output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

// The clock value of the committed transcripts.
constexpr long GOLDEN_CLOCK = 1'700'000'000;
// A committed transcript from golden/, such as "proftable.out" or "test.txt".
std::string golden(std::string_view name);

// Seeds the C library's generator as a program does at start, from the clock in seconds. The draws
// below then follow the program's own.
void seed_draws(long seconds);
// A random name: seven letters, each 'a' plus one draw modulo 25.
std::string draw_name();
// A watcher child's lifetime in seconds: the low 8 bits of one draw, modulo 9.
int draw_life_time();
// The first clock value from 1 up under which all four watcher children draw a lifetime of 0, so
// that a run of poll or recordwatch ends at once; -1 if none is found.
long clock_for_instant_children();

// A count and a name, as both programs keep them in their file.
struct Record {
    int count;
    std::string name;
};
using Table = std::vector<Record>;

// Their sort: position i is exchanged with every later position that holds a smaller count, as
// soon as it is met. Returns how many exchanges that took.
int exchange_sort(Table &table);
// The records as count-name lines ("%d %s\n").
std::string count_name_lines(const Table &table);

// proftable's record line, "count: %*d; name: %s", without its line feed.
std::string profession_line(const Record &record, int width);

struct ProftableRun {
    std::vector<std::string> lines; // standard output, without the line feeds
    std::string file;               // "professions.txt" as the run leaves it
    int first_exchanges;            // made while sorting the first two tables
    int third_exchanges;            // made while sorting the third table
};
ProftableRun proftable_run(long seconds);
// Lines 1 to `last` of the run, each with its line feed.
std::string first_lines(const ProftableRun &run, int last);

struct ChainlistRun {
    std::string out;  // standard output
    std::string file; // "test.txt" as the run leaves it
};
ChainlistRun chainlist_run(long seconds);
// The first `count` lines of a text, each with its line feed.
std::string first_lines(const std::string &text, int count);

} // namespace support
