// chainlist end to end: the run's 49 lines computed from the seed, "test.txt", and its statuses.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "full_file_system.h"
#include "header.h"
#include "lost_output.h"
#include "process.h"
#include "run_checks.h"

namespace {

using support::clocked_run_in;
using support::expect_end;
using support::Failure;
using support::FullFileSystem;
using support::LostOutput;
using support::run_program;
using support::RunOptions;
using support::ScratchDir;

using Record = std::pair<int, std::string>;

// The five records that the run draws from `seed`: seven letters, then the value.
std::vector<Record> drawn_records(long seed)
{
    srand(seed);
    std::vector<Record> records;
    for (int i = 0; i < 5; ++i) {
        std::string name;
        for (int letter = 0; letter < 7; ++letter) {
            name += static_cast<char>('a' + rand() % 25);
        }
        int x = rand() % 100;
        records.emplace_back(x, name);
    }
    return records;
}

std::string lines(const std::vector<Record> &records)
{
    std::string text;
    for (const auto &[x, name] : records) {
        text += std::to_string(x) + " " + name + "\n";
    }
    return text;
}

struct ExpectedRun {
    std::string out;
    std::string file;
};

ExpectedRun expected_run(long seed)
{
    std::vector<Record> list = drawn_records(seed);
    std::string out = "\nAfter add_tail(5):\n" + lines(list);

    std::vector<Record> with_head = list;
    with_head.insert(with_head.begin(), {5, "head"});
    out += "\nAfter add_head(6):\n" + lines(with_head);
    out += "\nAfter del_head(5):\n" + lines(list);

    std::swap(list[0], list[1]);
    out += "\nAfter swap first and second el:\n" + lines(list);

    list.pop_back();
    out += "\nAfter del_tail(4):\n" + lines(list);

    // Position i is exchanged at once with each later, smaller value.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        for (size_t j = i + 1; j < list.size(); ++j) {
            if (list[j].first < list[i].first) {
                std::swap(list[i], list[j]);
            }
        }
    }
    out += "\nAfter sort:\n" + lines(list);
    out += "\nWriting to file test.txt\n";
    out += "\nRead from file test.txt:\n" + lines(list);
    return {out, lines(list)};
}

// The first `count` lines of a run's output.
std::string first_lines(const std::string &out, int count)
{
    size_t end = 0;
    for (int i = 0; i < count; ++i) {
        end = out.find('\n', end) + 1;
    }
    return out.substr(0, end);
}

// The seed of the runs that do not end normally.
constexpr long SEED = 77;

TEST(Chainlist, PrintsEachStepOfTheRunAndLeavesTheSortedListInTestTxt)
{
    struct Case {
        const char *what;
        long seed;
        const char *earlier_file; // null: no "test.txt" before the run
    };
    const Case cases[] = {
        {"a clock of today", 1'700'000'000, nullptr},
        // Two equal values among the four, whose order the exchanges reverse where a stable sort
        // or one that exchanges only with the smallest value would keep it.
        {"equal values", 2263, nullptr},
        {"a longer test.txt before", 5, "1 a\n2 b\n3 c\n4 d\n5 e\n6 f\n7 g\n8 h\n9 i\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.earlier_file != nullptr) {
            dir.write("test.txt", c.earlier_file);
        }
        RunOptions options = clocked_run_in(dir.path(), c.seed);
        options.args = {"ignored"};
        auto result = run_program("chainlist", options);

        ExpectedRun expected = expected_run(c.seed);
        expect_end(result, expected.out, 0);
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 49);
        EXPECT_EQ(dir.read("test.txt"), expected.file);
    }
}

// The `at`th allocation of a node fails; the C library's own allocations are of other sizes.
Failure node_allocation(long at)
{
    return {.call = "malloc", .error = "ENOMEM", .at = at, .size = sizeof(LinkedList)};
}

// Each failure ends the run at once, silently, after the lines written before it: 7 through the
// first listing, 43 through the writing heading, 45 through the reading heading.
TEST(Chainlist, EndsWithTheStatusOfItsFailureAfterWhatItPrintedBefore)
{
    struct Case {
        const char *what;
        std::optional<Failure> failure;
        std::function<void(const ScratchDir &)> prepare;
        int status;
        int lines_printed;
    };
    const Case cases[] = {
        {"test.txt cannot be created", std::nullopt,
         [](const ScratchDir &dir) { std::filesystem::create_directory(dir / "test.txt"); }, 4, 43},
        // The lines reach the file when fclose flushes them: there the write fails.
        {"test.txt on a full device", std::nullopt,
         [](const ScratchDir &dir) {
             std::filesystem::create_symlink("/dev/full", dir / "test.txt");
         },
         4, 43},
        {"test.txt cannot be closed", Failure{.call = "fclose", .error = "ENOSPC"}, {}, 4, 43},
        {"test.txt cannot be read back",
         Failure{.call = "fopen", .error = "ENOENT", .at = 2},
         {},
         5,
         45},
        {"no node for the working list", node_allocation(1), {}, 1, 0},
        {"no node for add_tail", node_allocation(2), {}, 1, 0},
        {"no node for add_head", node_allocation(6), {}, 1, 7},
        {"no first node for the list read back", node_allocation(7), {}, 1, 45},
        {"no node for a later record read back", node_allocation(8), {}, 1, 45},
    };
    const std::string full = expected_run(SEED).out;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        RunOptions options = clocked_run_in(dir.path(), SEED);
        if (c.prepare) {
            c.prepare(dir);
        }
        if (c.failure) {
            options.fail(*c.failure);
        }
        expect_end(run_program("chainlist", options), first_lines(full, c.lines_printed), c.status);
    }
}

TEST(Chainlist, EndsAsForAFileThatCannotBeCreatedOnAFullFileSystem)
{
    FullFileSystem full;
    if (!full.full()) {
        GTEST_SKIP() << full.reason();
    }
    expect_end(run_program("chainlist", clocked_run_in(full.path(), SEED)),
               first_lines(expected_run(SEED).out, 43), 4);
}

// The listing is buffered to the end, so it is there that a standard output that takes nothing
// shows; it is the one failure that chainlist reports.
TEST(Chainlist, FailsWhenItsListingCannotBeWritten)
{
    for (const LostOutput &lost : support::LOST_OUTPUTS) {
        SCOPED_TRACE(lost.what);
        ScratchDir dir;
        RunOptions options = clocked_run_in(dir.path(), SEED);
        support::lose_output(options, lost);
        auto result = run_program("chainlist", options);
        EXPECT_EQ(result.err, "stdout: " + std::string(lost.reason) + "\n");
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 6);
        EXPECT_EQ(dir.read("test.txt"), expected_run(SEED).file);
    }
}

} // namespace
