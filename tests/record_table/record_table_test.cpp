/*
 * Calls the record functions from functions.h directly, with small arrays whose results can be
 * worked out by hand. Two helpers build the input records and a third turns an array back into one
 * line of text, so that a failed comparison shows every record at once. The file functions run on
 * scratch folders made anew for each case, and the round trip joins them: random records are
 * written in two parts, counted and read back. Calls that end the process come last, as death
 * tests in which standard output is sent to standard error to be compared.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured.h"
#include "functions.h"
#include "process.h"

namespace {

using support::captured_stdout;
using support::ScratchDir;

// The record starts out zeroed, so the bytes behind a short name are zero and not left over from
// the stack.
Profession record(int count, const char *name)
{
    Profession profession{};
    profession.count = count;
    // strcpy checks no length: a name must fit the field with its terminator. The longest names
    // passed here have seven letters.
    strcpy(profession.name, name);
    return profession;
}

// Records whose names are "A", "B", "C"... in position order, so that moves can be followed.
std::vector<Profession> lettered(const std::vector<int> &counts)
{
    std::vector<Profession> records;
    for (int count : counts) {
        // The size is read before the record is added, so the first name is 'A' + 0 and the third
        // 'A' + 2, "C".
        const char name[] = {static_cast<char>('A' + records.size()), '\0'};
        records.push_back(record(count, name));
    }
    return records;
}

// "1 R, 2 Q, 2 P": the records in position order.
std::string listed(const std::vector<Profession> &records)
{
    std::string text;
    for (const Profession &profession : records) {
        // The separator goes in front of every record but the first, so no records give "", which
        // the empty cases below compare with.
        text +=
            (text.empty() ? "" : ", ") + std::to_string(profession.count) + " " + profession.name;
    }
    return text;
}

TEST(StRand, DrawsTheCountThenSevenLettersForEachRecordInTurn)
{
    constexpr unsigned SEED = 2024;
    // The four records of this seed under glibc's generator, each a count from 1 to 3 and then
    // seven letters, written out once so that the check does not repeat the program's draws.
    const std::string expected = "3 nyaeokv, 1 mesjwcv, 1 rmvyhig, 3 saupchu";
    srand(SEED);
    // Skips the 32 draws that four records should use, one for the count and seven for the letters
    // of each.
    for (int draw = 0; draw < 4 * 8; ++draw) {
        (void)rand();
    }
    // The 33rd value of the sequence. After st_rand has filled four records, the next rand() must
    // return this same value: one draw more or fewer would give another place in the sequence.
    int following = rand();

    // A fifth record past n shows that nothing is written outside the n records.
    Profession records[5];
    // The fill leaves no zero byte, so the terminators checked below can only come from st_rand,
    // and the fifth record has a known content to keep.
    memset(records, 'Z', sizeof records);
    srand(SEED);
    st_rand(records, 4);
    EXPECT_EQ(listed({records, records + 4}), expected);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].name[7], '\0');
    }
    EXPECT_EQ(rand(), following) << "exactly 8 draws per record";

    // An image of a record that was only filled, compared byte by byte with the fifth one.
    Profession untouched;
    memset(&untouched, 'Z', sizeof untouched);
    EXPECT_EQ(memcmp(&records[4], &untouched, sizeof untouched), 0);

    // Seeded twice, because reading the first value uses it up: the second seeding puts it back
    // for the check after the call with n = 0.
    srand(SEED);
    int first_draw = rand();
    srand(SEED);
    st_rand(&records[4], 0);
    EXPECT_EQ(rand(), first_draw) << "no draw for n = 0";
    EXPECT_EQ(memcmp(&records[4], &untouched, sizeof untouched), 0);
}

TEST(Printing, PrintStrucWritesEveryRecordAndPstOneWithANarrowerCount)
{
    const Profession records[] = {record(5, "abc"), record(-12, "x"), record(1234, "abcdefg")};
    struct Case {
        const char *what;
        // Held as a callable, so that nothing is printed until captured_stdout runs it.
        std::function<void()> print;
        const char *out;
    };
    // The 5 is padded to three columns by print_struc and to two by pst. A count wider than its
    // column, such as 1234, is printed whole.
    const Case cases[] = {
        {"print_struc, three records", [&] { print_struc(records, 3); },
         "count:   5; name: abc\ncount: -12; name: x\ncount: 1234; name: abcdefg\n"},
        {"print_struc, n = 0", [&] { print_struc(records, 0); }, ""},
        {"print_struc, negative n", [&] { print_struc(records, -1); }, ""},
        {"pst, index 0", [&] { pst(records, 3, 0); }, "count:  5; name: abc\n"},
        {"pst, index n - 1", [&] { pst(records, 3, 2); }, "count: 1234; name: abcdefg\n"},
        {"pst, index n - 1 of a shorter count", [&] { pst(records, 2, 1); },
         "count: -12; name: x\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(captured_stdout(c.print), c.out);
    }
}

TEST(SortSel, ExchangesEachLaterSmallerCountWithPositionIAtOnce)
{
    struct Case {
        const char *what;
        std::vector<Profession> records;
        int n;
        const char *sorted;
    };
    // In the four-record case, 3 A gives way to 1 B, and the later 1 D is not smaller, so B stays
    // first. Then 2 C replaces 3 A at position 1 and 1 D replaces 2 C, which leaves 3 A, 2 C to be
    // exchanged last.
    const Case cases[] = {
        {"3, 2, 1", lettered({3, 2, 1}), 3, "1 C, 2 B, 3 A"},
        // Not stable: the 1 exchanged into position 0 sends P behind Q.
        {"2, 2, 1", {record(2, "P"), record(2, "Q"), record(1, "R")}, 3, "1 R, 2 Q, 2 P"},
        {"equal counts", lettered({1, 1, 1}), 3, "1 A, 1 B, 1 C"},
        {"signed counts", lettered({1, -2, 0}), 3, "-2 B, 0 C, 1 A"},
        {"four records", lettered({3, 1, 2, 1}), 4, "1 B, 1 D, 2 C, 3 A"},
        {"only the first n", lettered({3, 2, 1}), 2, "2 B, 3 A, 1 C"},
        {"n = 1", lettered({3, 1}), 1, "3 A, 1 B"},
        {"n = 0", lettered({3, 1}), 0, "3 A, 1 B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The sort works in place and the cases are const, so each one sorts a copy. The length is
        // passed apart from the vector, which lets a case hold records past n that must not move.
        std::vector<Profession> records = c.records;
        sort_sel(records.data(), c.n);
        EXPECT_EQ(listed(records), c.sorted);
    }
}

TEST(Swap, ExchangesBothFieldsWhole)
{
    // The names differ in length and the counts in sign, so a field left behind or a name moved in
    // part would show.
    Profession a = record(1, "abcdefg");
    Profession b = record(-3, "x");
    swap(&a, &b);
    EXPECT_EQ(listed({a, b}), "-3 x, 1 abcdefg");
}

TEST(BinSearch, ReturnsTheFirstEqualRecordTheMidpointsReach)
{
    struct Case {
        const char *what;
        std::vector<int> counts;
        int n;
        int key;
        int position; // -1: none
    };
    // With n = 4 the first midpoint is (0 + 3) / 2 = 1, so among four equal counts position 1 is
    // found and not 0. In the unsorted case the midpoints are 1 and then 2, both with counts below
    // 3, and the search moves away from position 0.
    const Case cases[] = {
        {"all equal: the first midpoint", {1, 1, 1, 1}, 4, 1, 1},
        {"the last record, after midpoints 1 and 2", {1, 1, 2, 3}, 4, 3, 3},
        {"after one step up", {1, 1, 2, 3}, 4, 2, 2},
        {"a key above every count", {1, 2, 3}, 3, 15, -1},
        {"a key below every count", {1, 2, 3}, 3, 0, -1},
        {"a single record", {2}, 1, 2, 0},
        // Unsorted, the 3 at position 0 lies behind the first midpoint and is never met.
        {"an unsorted array", {3, 1, 2}, 3, 3, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Profession> records = lettered(c.counts);
        Profession *found = binSearch(records.data(), c.n, c.key);
        // Compares addresses: the result must point into the array passed in, not at a copy of the
        // record.
        EXPECT_EQ(found, c.position == -1 ? nullptr : &records[c.position]);
    }
    // No record is read, so no array is needed.
    EXPECT_EQ(binSearch(nullptr, 0, 1), nullptr);
    EXPECT_EQ(binSearch(nullptr, -1, 1), nullptr);
}

TEST(FindPara, CountsTheRecordsOfTheFirstArrayWhoseCountTheSecondHolds)
{
    struct Case {
        std::vector<int> first;
        std::vector<int> second;
        int pairs;
    };
    // A record of the first array counts once however often its count occurs in the second: {2}
    // against {2, 2, 2} gives 1, not 3.
    const Case cases[] = {
        {{1, 1, 1, 1}, {1, 2, 2, 3}, 4},
        {{2, 2, 3, 3}, {1, 1, 1, 1}, 0},
        {{3, 1, 2, 3}, {3}, 2},
        {{2}, {2, 2, 2}, 1},
        {{1, 2}, {}, 0},
        {{}, {1, 2}, 0},
    };
    for (const Case &c : cases) {
        std::vector<Profession> first = lettered(c.first);
        std::vector<Profession> second = lettered(c.second);
        SCOPED_TRACE(listed(first) + " in " + listed(second));
        // data() of an empty vector may be null, so the length 0 alone must keep find_para from
        // reading that side.
        EXPECT_EQ(find_para(first.data(), first.size(), second.data(), second.size()), c.pairs);
    }
}

TEST(StFprintf, WritesCountNameLinesReplacingOrAppending)
{
    const Profession records[] = {record(1, "abcdefg"), record(3, "hijklmn")};
    const std::string two_lines = "1 abcdefg\n3 hijklmn\n";
    struct Case {
        const char *what;
        const char *before; // nullptr: no file
        const char *mode;
        int n;
        std::string after;
    };
    const Case cases[] = {
        {"w creates", nullptr, "w", 2, two_lines},
        {"w replaces a longer file", "9 old\n9 old\n9 old\n9 old\n9 old\n", "w", 2, two_lines},
        {"w with n = 0 leaves an empty file", "9 old\n", "w", 0, ""},
        {"a appends", "9 old\n", "a", 2, "9 old\n" + two_lines},
        {"a creates", nullptr, "a", 2, two_lines},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        if (c.before != nullptr) {
            dir.write("professions.txt", c.before);
        }
        std::string out = captured_stdout(
            [&] { st_fprintf(records, c.n, (dir / "professions.txt").c_str(), c.mode); });
        // A successful write prints nothing; only the failures tested further down have a message.
        EXPECT_EQ(out, "");
        // Read straight after the call, so the lines must have left the stream's buffer by the
        // time st_fprintf returns.
        EXPECT_EQ(dir.read("professions.txt"), c.after);
    }
}

TEST(ProfessionFile, FourAndFourRecordsGiveEightLinesThatReadBackExactly)
{
    ScratchDir dir;
    std::string path = (dir / "professions.txt").string();
    srand(7);
    Profession written[8];
    st_rand(written, 8);
    // "w" has to come first: after the append it would empty the file and lose the other four
    // records.
    st_fprintf(written, 4, path.c_str(), "w");
    st_fprintf(written + 4, 4, path.c_str(), "a");

    std::string text = dir.read("professions.txt");
    // Each line has a one-digit count, a space, seven letters and a line feed, 10 bytes, and there
    // are 8 lines.
    EXPECT_EQ(text.size(), 80u);
    std::string expected;
    for (const Profession &profession : written) {
        expected += std::to_string(profession.count) + " " + profession.name + "\n";
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(lines_numf(path.c_str()), 8);

    // On the heap and exactly 8 records long, so that the sanitizer sees any write past the end.
    auto *read = static_cast<Profession *>(malloc(8 * sizeof(Profession)));
    memset(read, 'Z', 8 * sizeof(Profession));
    st_fscanf(read, 8, path.c_str());
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].count, written[i].count);
        // Compares the whole field, terminator included, without relying on a terminator being
        // there.
        EXPECT_EQ(memcmp(read[i].name, written[i].name, NAME_SIZE), 0);
    }
    free(read);
}

TEST(LinesNumf, CountsLineFeedsOnly)
{
    struct Case {
        const char *what;
        std::string text;
        int lines;
    };
    // Byte 255 held in a signed char equals EOF. A count that stopped there would find 1 line in
    // the fourth case instead of 4.
    const Case cases[] = {
        {"an empty file", "", 0},
        {"a last line without a line feed", "1 abcdefg\n2 hijklmn", 1},
        {"empty lines", "\n\n\n", 3},
        {"a byte 255 among the lines", "1 ab\n\xff\n2 c\xff\n3 d\n", 4},
        {"only bytes 255", "\xff\xff", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("professions.txt", c.text);
        EXPECT_EQ(lines_numf((dir / "professions.txt").c_str()), c.lines);
    }
}

TEST(StFscanf, ReadsUpToNRecordsAndStopsAtTheFirstLineThatIsNotOne)
{
    struct Case {
        const char *what;
        std::string text;
        int n;
        int read;
        const char *records; // the records read
    };
    // In the first case the letters cut from "abcdefghijk" must be skipped as well: left in the
    // stream, "hijk" would be met where the next count is due and end the reading after one
    // record.
    const Case cases[] = {
        {"an over-long word is cut and the next line read still",
         "1 abcdefghijk\n2 xyz\n  3   lmnopqrstuvw  \n", 3, 3, "1 abcdefg, 2 xyz, 3 lmnopqr"},
        {"fewer lines than n", "1 abcdefg\n2 hijklmn\n", 4, 2, "1 abcdefg, 2 hijklmn"},
        {"an empty file", "", 2, 0, ""},
        {"a line without a count", "1 abcdefg\nword 2\n3 hijklmn\n", 3, 1, "1 abcdefg"},
        {"a count without its word", "1 abcdefg\n2", 2, 1, "1 abcdefg"},
        {"more lines than n", "1 a\n2 b\n3 c\n", 2, 2, "1 a, 2 b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("professions.txt", c.text);
        // Exactly n records on the heap, filled with a byte that is no terminator: the sanitizer
        // sees a word written past the last one, and an unterminated name shows in `listed`.
        auto *records = static_cast<Profession *>(malloc(c.n * sizeof(Profession)));
        memset(records, 'Z', c.n * sizeof(Profession));
        int read = st_fscanf(records, c.n, (dir / "professions.txt").c_str());
        // A wrong number ends the test here, because `listed` would otherwise go on to names that
        // were never filled in and have no terminator.
        ASSERT_EQ(read, c.read);
        EXPECT_EQ(listed({records, records + read}), c.records);
        free(records);
    }
}

// Death tests see only standard error, so the ending process writes its standard output there.
void with_stdout_on_stderr(const std::function<void()> &operation)
{
    // Text still in the buffer would otherwise come out after the switch and be compared as if the
    // operation had printed it.
    fflush(stdout);
    // Never undone, so this is only for a process about to end, such as the child of a death test.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    operation();
}

TEST(FatalConditions, WriteTheirLineAndEndTheProcessWithTheirStatus)
{
    ScratchDir dir;
    // The folder "missing" is never created, so even mode "w" cannot create the file.
    const std::string no_folder = (dir / "missing" / "professions.txt").string();
    const std::string no_file = (dir / "professions.txt").string();
    Profession records[] = {record(1, "abcdefg"), record(2, "hijklmn")};
    struct Case {
        const char *what;
        std::function<void()> operation;
        int status;
        std::string out;
    };
    // The indexes lie just outside 0 to n - 1, and with n = 0 even index 0 does. /dev/full opens
    // normally and refuses the data only when it is written, hence the other message than for the
    // missing folder.
    const Case cases[] = {
        {"pst with index n", [&] { pst(records, 2, 2); }, 2, "Out of range\n"},
        {"pst with a negative index", [&] { pst(records, 2, -1); }, 2, "Out of range\n"},
        {"pst on an empty array", [&] { pst(records, 0, 0); }, 2, "Out of range\n"},
        {"st_fprintf into a missing folder",
         [&] { st_fprintf(records, 2, no_folder.c_str(), "w"); }, 3,
         "Could not open file " + no_folder + "\n"},
        {"st_fprintf writing to a full device", [&] { st_fprintf(records, 2, "/dev/full", "w"); },
         3, "Could not write file /dev/full\n"},
        {"st_fprintf appending to a full device", [&] { st_fprintf(records, 2, "/dev/full", "a"); },
         3, "Could not write file /dev/full\n"},
        {"lines_numf on a missing file", [&] { lines_numf(no_file.c_str()); }, 3,
         "Faila " + no_file + " net...\n"},
        {"st_fscanf on a missing file", [&] { st_fscanf(records, 2, no_file.c_str()); }, 3,
         "Faila " + no_file + " net...\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The operation runs in a child process, so the loop survives its exit. An operation that
        // returned instead would fail the check, and Eq asks for the whole output, not a part of
        // it.
        EXPECT_EXIT(with_stdout_on_stderr(c.operation), testing::ExitedWithCode(c.status),
                    testing::Eq(c.out));
    }
}

} // namespace
