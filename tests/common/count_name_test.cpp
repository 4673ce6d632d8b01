/*
 * Checks random_name against a replay of the same seeded draws, and the count-name line in both
 * directions through in-memory streams. For reading, read_all calls read_count_name on one stream
 * until a result other than 2. The table test compares that whole list of calls, so where reading
 * stops is checked as well as what it yields.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "count_name.h"
#include "draws.h"

namespace {

TEST(RandomName, TakesSevenDrawsModulo25AndEndsInTheEighthByte)
{
    support::seed_draws(42);
    std::string expected = support::draw_name();
    // The draw right after the name's own; random_name must leave the generator at this same
    // point.
    int following = rand();

    srand(42);
    char name[NAME_SIZE];
    memset(name, 'Z', sizeof name);
    random_name(name);
    EXPECT_EQ(std::string(name, 7), expected);
    EXPECT_EQ(name[7], '\0');
    EXPECT_EQ(rand(), following) << "exactly seven draws";
}

TEST(CountNameLine, IsWrittenAsNumberSpaceWordLineFeed)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    write_count_name(stream, 3, "abcdefg");
    write_count_name(stream, -12, "x");
    // Closing brings text and size up to date, so it comes before they are read; the buffer is
    // then the caller's to free.
    fclose(stream);
    EXPECT_EQ(std::string(text, size), "3 abcdefg\n-12 x\n");
    free(text);
}

// One call's outcome; the name is kept only for result 2.
struct Read {
    int result;
    int count;
    std::string name;
};

std::vector<Read> read_all(const std::string &input)
{
    FILE *stream = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
    std::vector<Read> reads;
    // Bounded, so that a reader stuck on result 2 still ends; no row needs more than three calls.
    for (int i = 0; i < 10; ++i) {
        // The bytes past the field must stay as they are, however long the word.
        char buffer[NAME_SIZE + 8];
        memset(buffer, 'Z', sizeof buffer);
        int count = -99;
        int result = read_count_name(stream, &count, buffer);
        EXPECT_EQ(std::string(buffer + NAME_SIZE, 8), std::string(8, 'Z')) << input;
        reads.push_back({result, count, result == 2 ? std::string(buffer) : ""});
        if (result != 2) {
            break;
        }
    }
    fclose(stream);
    return reads;
}

TEST(CountNameLine, ReadsAsTheFormatWouldWithinTheField)
{
    struct Case {
        const char *what;
        std::string input;
        std::vector<Read> reads;
    };
    // In the overflow rows, 4294967297 is 2^32 + 1 and keeps 1; the largest 64-bit long keeps -1,
    // the smallest 0.
    const Case cases[] = {
        {"two lines", "1 abcdefg\n22 xy\n", {{2, 1, "abcdefg"}, {2, 22, "xy"}, {EOF, -99, ""}}},
        {"blanks and empty lines around the fields",
         "  3\t word  \n\n\n-4 v",
         {{2, 3, "word"}, {2, -4, "v"}, {EOF, -99, ""}}},
        {"an over-long word is cut and its rest skipped",
         "1 abcdefghijklm\n2 next\n",
         {{2, 1, "abcdefg"}, {2, 2, "next"}, {EOF, -99, ""}}},
        {"a line that is not a number", "1 ok\nx 2\n", {{2, 1, "ok"}, {0, -99, ""}}},
        {"a number without a word", "7", {{1, 7, ""}}},
        {"an empty file", "", {{EOF, -99, ""}}},
        {"a sign without digits", "- 5 x\n", {{0, -99, ""}}},
        {"a sign alone at the end", "+", {{0, -99, ""}}},
        {"a plus sign and leading zeros",
         "+0000000000000000000000000012 a\n",
         {{2, 12, "a"}, {EOF, -99, ""}}},
        // Out of an int's range: strtol's value, cut to 32 bits.
        {"a count past an int",
         "4294967297 a\n-2147483649 b\n",
         {{2, 1, "a"}, {2, 2147483647, "b"}, {EOF, -99, ""}}},
        {"a count past a long, either way",
         "99999999999999999999999 a\n-99999999999999999999 b\n",
         {{2, -1, "a"}, {2, 0, "b"}, {EOF, -99, ""}}},
        {"digits run into the word", "12ab\n", {{2, 12, "ab"}, {EOF, -99, ""}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Read> reads = read_all(c.input);
        // Fatal on a mismatch, since the loop indexes both lists by i.
        ASSERT_EQ(reads.size(), c.reads.size());
        for (size_t i = 0; i < reads.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(reads[i].result, c.reads[i].result);
            // With 0 or EOF no count was converted, so the -99 in those rows is not compared.
            if (reads[i].result >= 1) {
                EXPECT_EQ(reads[i].count, c.reads[i].count);
            }
            EXPECT_EQ(reads[i].name, c.reads[i].name);
        }
    }
}

} // namespace
