// proftable end to end: the whole run under a fixed clock, compared with its committed transcript,
// and every way it ends early, after exactly the lines of that run that come before.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draws.h"
#include "failing_calls.h"
#include "full_file_system.h"
#include "functions.h"
#include "lost_output.h"
#include "process.h"
#include "run_checks.h"

namespace {

using support::clocked_run_in;
using support::expect_end;
using support::FailingRun;
using support::Failure;
using support::run_program;
using support::RunOptions;
using support::ScratchDir;

using support::exchange_sort;
using support::first_lines;
using support::profession_line;
using support::ProftableRun;
using support::Record;
using support::Table;

// The clock of the committed transcript, which every run here starts from.
constexpr long SEED = support::GOLDEN_CLOCK;
constexpr long RECORD_SIZE = sizeof(Profession);

TEST(Proftable, WritesItsFortyTwoLinesAndLeavesTheEightRecordsInTheFile)
{
    struct Case {
        const char *what;
        const char *before; // nullptr: no file
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"no file before", nullptr, {}},
        {"a longer file before is replaced",
         "9 longerword\n3 abc\n3 abc\n3 abc\n3 abc\n3 abc\n3 abc\n"
         "3 abc\n3 abc\n3 abc\n3 abc\n",
         {}},
        {"arguments are ignored", nullptr, {"professions.txt", "2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.before != nullptr) {
            dir.write("professions.txt", c.before);
        }
        RunOptions options = clocked_run_in(dir.path(), SEED);
        options.args = c.args;
        expect_end(run_program("proftable", options), support::golden("proftable.out"), 0);
        EXPECT_EQ(dir.read("professions.txt"), support::golden("professions.txt"));
    }
}

// The `at`th request for `size` bytes from the heap fails.
Failure malloc_of(long size, long at)
{
    return {.call = "malloc", .error = "ENOMEM", .at = at, .size = size};
}

// Each way the run ends early, after exactly the output written before it.
TEST(Proftable, EndsAfterTheOutputSoFarWhenMemoryOrTheFileFails)
{
    const ProftableRun run = support::proftable_run(SEED);
    ASSERT_GT(run.first_exchanges, 0) << "the seed must make the first sorts exchange";
    ASSERT_GT(run.third_exchanges, 1) << "the seed must make the third sort exchange again";
    const std::string first_half_of_file = run.file.substr(0, 40);
    auto fopen_at = [](long at) { return Failure{.call = "fopen", .error = "EIO", .at = at}; };
    auto fclose_at = [](long at) { return Failure{.call = "fclose", .error = "ENOSPC", .at = at}; };
    const std::string no_memory = "Mesta net\n";
    const std::string not_written = "Could not write file professions.txt\n";
    const std::string not_opened = "Could not open file professions.txt\n";
    const std::string not_read = "Faila professions.txt net...\n";
    // The run's lines up to and including `last`, then `tail`.
    auto after = [&](int last, const std::string &tail) { return first_lines(run, last) + tail; };
    std::vector<FailingRun> rows = {
        {"first table", malloc_of(4 * RECORD_SIZE, 1), {}, after(0, no_memory), 1, std::nullopt},
        {"second table", malloc_of(4 * RECORD_SIZE, 2), {}, after(0, no_memory), 1, std::nullopt},
        {"third table", malloc_of(8 * RECORD_SIZE, 1), {}, after(32, no_memory), 1, run.file},
        {"opening to write", fopen_at(1), {}, after(30, not_opened), 3, std::nullopt},
        {"opening to append", fopen_at(2), {}, after(30, not_opened), 3, first_half_of_file},
        {"opening to count", fopen_at(3), {}, after(30, not_read), 3, run.file},
        {"opening to read", fopen_at(4), {}, after(32, not_read), 3, run.file},
        // The lines reach the file when fclose flushes them: there the write fails.
        {"writing to a full device", std::nullopt,
         [](const ScratchDir &dir, RunOptions &) {
             std::filesystem::create_symlink("/dev/full", dir / "professions.txt");
         },
         after(30, not_written), 3, std::nullopt},
        {"appending to a full device", std::nullopt,
         [](const ScratchDir &dir, RunOptions &options) {
             std::filesystem::create_symlink("/dev/full", dir / "full");
             options.swap_file_at(2, dir / "full");
         },
         after(30, not_written), 3, std::nullopt},
        {"closing the written file", fclose_at(1), {}, after(30, not_written), 3, std::nullopt},
        {"closing the appended file", fclose_at(2), {}, after(30, not_written), 3, std::nullopt},
        {"a folder in the file's place", std::nullopt,
         [](const ScratchDir &dir, RunOptions &) {
             std::filesystem::create_directory(dir / "professions.txt");
         },
         after(30, not_opened), 3, std::nullopt},
        // Past the limit a write fails, as on a full disk, instead of ending the run.
        {"writing at the file-size limit", std::nullopt,
         [](const ScratchDir &, RunOptions &options) { options.file_size_limit = 0; },
         after(30, not_written), 3, ""},
        {"appending at the file-size limit", std::nullopt,
         [&](const ScratchDir &, RunOptions &options) {
             options.file_size_limit = static_cast<long>(first_half_of_file.size());
         },
         after(30, not_written), 3, first_half_of_file},
        // Whatever is written there is lost, so the file counts no line at all.
        {"a file that keeps nothing", std::nullopt,
         [](const ScratchDir &dir, RunOptions &) {
             std::filesystem::create_symlink("/dev/null", dir / "professions.txt");
         },
         after(30, "\nNumber of lines in professions.txt is 0\n\nTTretiy massiv is:\n"), 0, ""},
    };
    // Every exchange takes a record from the heap. One in the first sorts ends the run after the
    // two tables as filled; one in the third sort after the count of the file's lines, the file
    // keeping its eight records. Past the last exchange nothing fails, and the run gets through.
    const int exchanges = run.first_exchanges + run.third_exchanges;
    for (int at = 1; at <= exchanges; ++at) {
        const bool first_sorts = at <= run.first_exchanges;
        rows.push_back({"exchange " + std::to_string(at),
                        malloc_of(RECORD_SIZE, at),
                        {},
                        after(first_sorts ? 11 : 32, "could not malloc\n"),
                        1,
                        first_sorts ? std::nullopt : std::optional(run.file)});
    }
    rows.push_back({"no exchange after the last",
                    malloc_of(RECORD_SIZE, exchanges + 1),
                    {},
                    after(42, ""),
                    0,
                    run.file});
    support::expect_failing_runs("proftable", SEED, "professions.txt", rows);
}

TEST(Proftable, ReportsAFullFileSystemAsAFileThatCannotBeWritten)
{
    support::expect_end_on_full_file_system("proftable", SEED,
                                            first_lines(support::proftable_run(SEED), 30) +
                                                "Could not write file professions.txt\n",
                                            3);
}

// Another run may rewrite "professions.txt" between its count and its reading: the third table then
// holds the records that were read, and no others.
TEST(Proftable, ShowsOnlyTheRecordsReadWhenTheFileChangesAfterItsCount)
{
    const ProftableRun run = support::proftable_run(SEED);
    struct Case {
        const char *what;
        std::string replacement;
        Table read; // in file order
    };
    std::string ten_lines;
    Table first_eight;
    for (int i = 0; i < 10; ++i) {
        Record record{3 - i % 3, std::string(7, static_cast<char>('a' + i))};
        ten_lines += std::to_string(record.count) + " " + record.name + "\n";
        if (i < 8) {
            first_eight.push_back(record);
        }
    }
    const Case cases[] = {
        {"three lines left",
         "3 ccccccc\n1 aaaaaaa\n2 bbbbbbb\n",
         {{3, "ccccccc"}, {1, "aaaaaaa"}, {2, "bbbbbbb"}}},
        {"nothing left", "", {}},
        {"a line that is not a record", "2 bbbbbbb\nword 3\n1 aaaaaaa\n", {{2, "bbbbbbb"}}},
        {"a count without its word", "2 bbbbbbb\n3", {{2, "bbbbbbb"}}},
        {"more lines than were counted", ten_lines, first_eight},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("replacement", c.replacement);
        RunOptions options = clocked_run_in(dir.path(), SEED);
        // The fourth opening of the file is the one that reads it back.
        options.swap_file_at(4, dir / "replacement");
        Table third = c.read;
        exchange_sort(third);
        std::string expected = first_lines(run, 32) + "\nTTretiy massiv is:\n";
        for (const Record &record : third) {
            expected += profession_line(record, 3) + "\n";
        }
        expect_end(run_program("proftable", options), expected, 0);
    }
}

// The file opened while standard output is closed is not where the report goes: ended by a close
// that fails and leaves the written file open, the run leaves the four records there alone.
TEST(Proftable, KeepsItsReportOutOfTheFileWhenStandardOutputIsClosed)
{
    support::expect_file_apart_from_closed_output(
        "proftable", SEED, Failure{.call = "fclose", .error = "ENOSPC"}, 3, "professions.txt",
        support::proftable_run(SEED).file.substr(0, 40));
}

// The report is buffered to the end, so it is there that a standard output that takes nothing
// shows.
TEST(Proftable, FailsWhenItsReportCannotBeWritten)
{
    support::expect_lost_output_reported("proftable", SEED, 4, "professions.txt",
                                         support::proftable_run(SEED).file);
}

} // namespace
