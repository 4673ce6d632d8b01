/*
 * Checks that a list survives the trip through a text file with one value and name per line. Each
 * test builds its input by hand, works on a file in a fresh scratch folder, and compares either
 * the file's text or the pairs from contents_of, which checks the links on the way. Calls that
 * must end the process run in a child, with status 4 expected for writing and 5 for reading.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "header.h"
#include "list_helpers.h"
#include "process.h"

namespace {

using list_test::Content;
using list_test::contents_of;
using list_test::free_list;
using list_test::make_list;
using support::ScratchDir;

TEST(ListFprintf, WritesOneLinePerNodeOverWhateverTheFileHeld)
{
    struct Case {
        const char *what;
        std::vector<Content> list;
        std::string file;
    };
    const Case cases[] = {
        {"a null list", {}, ""},
        {"an empty node", {{0, ""}}, "0 \n"},
        {"three nodes", {{-1, "neg"}, {7, "abcdefg"}, {42, "x"}}, "-1 neg\n7 abcdefg\n42 x\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // These 42 bytes outlast the longest expected text, which has 22, so a write that did not
        // truncate the file would leave old lines behind.
        dir.write("list.txt", "1 longer\n2 than\n3 any\n4 list\n5 of\n6 these\n");
        LinkedList *l = make_list(c.list);
        list_fprintf(l, (dir / "list.txt").c_str());
        EXPECT_EQ(dir.read("list.txt"), c.file);
        free_list(l);
    }
}

TEST(ListFscanf, ReadsRecordsUpToTheFirstLineThatIsNotOne)
{
    struct Case {
        const char *what;
        std::string file;
        std::vector<Content> list;
    };
    // The name field holds seven letters and a terminator. From "1 abcdefghijk" the letters hijk
    // must be skipped, or they would stand where the next number belongs and end the list before
    // "2 b".
    const Case cases[] = {
        {"one line", "7 abcdefg\n", {{7, "abcdefg"}}},
        {"lines in order", "-1 neg\n0 zero\n42 x\n", {{-1, "neg"}, {0, "zero"}, {42, "x"}}},
        {"blanks, empty lines and no last line feed", "\n 3  a\n\n4\tb", {{3, "a"}, {4, "b"}}},
        {"no line at all: an empty node", "", {{0, ""}}},
        {"a line without a number", "1 a\nword 2\n3 c\n", {{1, "a"}}},
        {"a number without a word", "1 a\n2\n", {{1, "a"}}},
        {"a first line without a number", "word\n1 a\n", {{0, ""}}},
        {"an over-long word, cut to seven", "1 abcdefghijk\n2 b\n", {{1, "abcdefg"}, {2, "b"}}},
        {"a shorter name after a longer one", "1 abcdefg\n2 xy\n", {{1, "abcdefg"}, {2, "xy"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("list.txt", c.file);
        LinkedList *l = list_fscanf((dir / "list.txt").c_str());
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(contents_of(l), c.list);
        free_list(l);
    }
}

TEST(ListFile, GivesBackTheListThatWasWritten)
{
    const std::vector<Content> sorted = {{3, "dxuiija"}, {13, "yssrocd"}, {63, "xjqexbw"}};
    ScratchDir dir;
    LinkedList *l = make_list(sorted);
    list_fprintf(l, (dir / "list.txt").c_str());
    LinkedList *back = list_fscanf((dir / "list.txt").c_str());
    EXPECT_EQ(contents_of(back), sorted);
    free_list(l);
    free_list(back);
}

TEST(ListFile, EndsTheProcessWhenTheFileCannotBeOpenedOrWritten)
{
    ScratchDir dir;
    std::string missing = (dir / "no-such-folder" / "list.txt").string();
    LinkedList *l = make_list({{1, "a"}});
    EXPECT_EXIT(list_fprintf(l, missing.c_str()), testing::ExitedWithCode(4), "");
    // /dev/full can be opened but refuses the data, so this covers the failing write where the
    // line above covers the failing open.
    EXPECT_EXIT(list_fprintf(l, "/dev/full"), testing::ExitedWithCode(4), "");
    EXPECT_EXIT(list_fscanf(missing.c_str()), testing::ExitedWithCode(5), "");
    free_list(l);
}

} // namespace
