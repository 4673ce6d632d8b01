/*
 * Exercises the list operations in memory, on lists that the helpers build and free without the
 * code under test. Results are compared as value and name pairs through contents_of, which also
 * checks every prev link, and as node addresses where it matters whether a node was moved, kept or
 * replaced. Released blocks are observed by recording calls to free, printed lines by capturing
 * standard output, and fatal misuse by running the call in a child process. Each test owns its
 * nodes and has to free whatever the operation left alive.
 */
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured.h"
#include "free_calls.h"
#include "header.h"
#include "list_helpers.h"

namespace {

using list_test::Content;
using list_test::contents_of;
using list_test::free_list;
using list_test::make_list;
using list_test::name_field;
using list_test::nodes_of;
using support::captured_stdout;

TEST(AddTail, FillsAnEmptyNodeInPlaceThenLinksTheNextAfterIt)
{
    LinkedList *stale = make_list({{1, "old"}});
    LinkedList *l = make_list({{0, ""}});
    // Whatever the links of an empty node held is overwritten.
    l->next = stale;
    l->prev = stale;

    EXPECT_EQ(add_tail(l, 42, name_field("first").bytes), l);
    // This also proves that both links were reset: a prev still pointing at the stale node would
    // fail the link check, and a next still pointing there would add {1, "old"} to the contents.
    EXPECT_EQ(contents_of(l), (std::vector<Content>{{42, "first"}}));

    EXPECT_EQ(add_tail(l, -3, name_field("second").bytes), l);
    std::vector<LinkedList *> nodes = nodes_of(l);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0], l);
    EXPECT_EQ(contents_of(l), (std::vector<Content>{{42, "first"}, {-3, "second"}}));
    free_list(l);
    // The stale node is no longer reachable from the list, so it needs its own release.
    free_list(stale);
}

TEST(AddHead, FillsAnEmptyNodeInPlace)
{
    LinkedList *l = make_list({{0, ""}});
    EXPECT_EQ(add_head(l, 5, name_field("head").bytes), l);
    EXPECT_EQ(contents_of(l), (std::vector<Content>{{5, "head"}}));
    free_list(l);
}

// Only a node with value 0 and an empty name is filled; any other gets a new node beside it.
TEST(AddTailAndAddHead, LinkANewNodeToAListThatIsNotAnEmptyNode)
{
    // The first two starts each meet only one half of the test for an empty node, value 0 or empty
    // name. The third shows that the tail goes after the last node, not after the first: 1, 2
    // becomes 1, 2, 9 and then 8, 1, 2, 9.
    const std::vector<Content> starts[] = {
        {{0, "zero"}},
        {{7, ""}},
        {{1, "p"}, {2, "q"}},
    };
    for (const std::vector<Content> &start : starts) {
        SCOPED_TRACE(testing::PrintToString(start));
        LinkedList *l = make_list(start);
        EXPECT_EQ(add_tail(l, 9, name_field("tail").bytes), l);
        std::vector<Content> expected = start;
        expected.emplace_back(9, "tail");
        EXPECT_EQ(contents_of(l), expected);

        // A new first node changes where the list begins, so the returned pointer must replace the
        // old one; freeing from l would miss the new head and trip the link check.
        LinkedList *head = add_head(l, 8, name_field("head").bytes);
        EXPECT_NE(head, l);
        EXPECT_EQ(head->next, l);
        expected.insert(expected.begin(), {8, "head"});
        EXPECT_EQ(contents_of(head), expected);
        free_list(head);
    }
}

// Names travel as whole fields, so the bytes after the terminator go along too.
TEST(NameFields, AreCopiedAndExchangedAsEightByteUnits)
{
    // The field holds a, b, a zero byte and five M's. A copy that stopped at the terminator would
    // lose the M's, which the memcmp over all STR_LEN bytes would show.
    const list_test::NameField marked = name_field("ab", 'M');
    const list_test::NameField other = name_field("cd", 'O');
    LinkedList *l = make_list({{0, ""}});
    add_tail(l, 1, marked.bytes);
    add_tail(l, 2, other.bytes);
    l = add_head(l, 3, marked.bytes);
    std::vector<LinkedList *> nodes = nodes_of(l);
    ASSERT_EQ(nodes.size(), 3u);
    for (LinkedList *node : nodes) {
        EXPECT_EQ(memcmp(node->name, node->x == 2 ? other.bytes : marked.bytes, STR_LEN), 0)
            << node->x;
    }

    // The list runs 3, 1, 2 by value, and positions count from 0, so this exchanges the nodes
    // holding 1 and 2. The pointers in nodes stay valid because only contents move.
    swap(l, 1, 2);
    EXPECT_EQ(memcmp(nodes[1]->name, other.bytes, STR_LEN), 0);
    EXPECT_EQ(memcmp(nodes[2]->name, marked.bytes, STR_LEN), 0);
    free_list(l);
}

// The blocks that `operation` releases.
template <typename Operation> std::vector<const void *> released_by(Operation operation)
{
    // Recording starts right before the operation, after the list has been built. The recorded
    // addresses are only compared, never followed, since their blocks are already gone.
    support::start_recording_frees();
    operation();
    return support::recorded_frees();
}

TEST(DelHead, ReturnsTheNextNodeAsTheNewFirstAndReleasesTheFirst)
{
    EXPECT_EQ(del_head(nullptr), nullptr);
    LinkedList *only = make_list({{1, "only"}});
    EXPECT_EQ(released_by([only] { EXPECT_EQ(del_head(only), nullptr); }),
              std::vector<const void *>{only});

    LinkedList *l = make_list({{1, "a"}, {2, "b"}});
    LinkedList *second = l->next;
    EXPECT_EQ(released_by([l, second] { EXPECT_EQ(del_head(l), second); }),
              std::vector<const void *>{l});
    // The link check in contents_of requires the new first node to have a null prev, so del_head
    // must clear the link to the released node.
    EXPECT_EQ(contents_of(second), (std::vector<Content>{{2, "b"}}));
    free_list(second);
}

TEST(DelTail, LeavesTheNodeBeforeTheLastAsTheEndAndReleasesTheLast)
{
    EXPECT_EQ(released_by([] { del_tail(nullptr); }), std::vector<const void *>{});
    LinkedList *only = make_list({{1, "only"}});
    // Nothing is left to free afterwards, and the caller's pointer now dangles; using it again
    // would be an error.
    EXPECT_EQ(released_by([only] { del_tail(only); }), std::vector<const void *>{only})
        << "a list of one node";

    LinkedList *l = make_list({{1, "a"}, {2, "b"}, {3, "c"}});
    LinkedList *second = l->next;
    // The address is taken beforehand because the list no longer leads to this node after the
    // call.
    LinkedList *last = second->next;
    EXPECT_EQ(released_by([l] { del_tail(l); }), std::vector<const void *>{last});
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(contents_of(l), (std::vector<Content>{{1, "a"}, {2, "b"}}));
    free_list(l);
}

TEST(Len, CountsEveryNodeAnEmptyNodeIncluded)
{
    EXPECT_EQ(len(nullptr), 0);
    LinkedList *l = make_list({{0, ""}});
    EXPECT_EQ(len(l), 1);
    free_list(l);
    l = make_list({{1, "a"}, {2, "b"}, {3, "c"}});
    EXPECT_EQ(len(l), 3);
    // Counting begins at the node passed in and does not go back through prev, so the second of
    // three nodes gives 2.
    EXPECT_EQ(len(l->next), 2);
    free_list(l);
}

TEST(Swap, ExchangesContentsAndLeavesEveryNodeInItsPlace)
{
    const std::vector<Content> start = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}};
    struct Case {
        int first;
        int second;
        std::vector<Content> after;
    };
    // Positions may come in either order, and exchanging a position with itself must leave the
    // contents intact.
    const Case cases[] = {
        {0, 1, {{2, "b"}, {1, "a"}, {3, "c"}, {4, "d"}, {5, "e"}}},
        {4, 1, {{1, "a"}, {5, "e"}, {3, "c"}, {4, "d"}, {2, "b"}}},
        {2, 2, start},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ", " << c.second);
        LinkedList *l = make_list(start);
        std::vector<LinkedList *> before = nodes_of(l);
        swap(l, c.first, c.second);
        // Equal addresses in equal order show that the nodes were not relinked. A pointer held to
        // a node therefore keeps its position but may see another value after a swap.
        EXPECT_EQ(nodes_of(l), before);
        EXPECT_EQ(contents_of(l), c.after);
        free_list(l);
    }
}

TEST(Get, ReturnsACopyOfTheNodeLinksIncluded)
{
    LinkedList *l = make_list({{1, "a"}, {2, "b"}, {3, "c"}});
    LinkedList copy = get(l, 1);
    EXPECT_EQ(copy.x, 2);
    EXPECT_STREQ(copy.name, "b");
    // The copy's links point at the real neighbours in the list, so they are usable only as long
    // as those nodes live.
    EXPECT_EQ(copy.prev, l);
    EXPECT_EQ(copy.next, l->next->next);

    copy.x = 99;
    copy.name[0] = 'z';
    EXPECT_EQ(contents_of(l), (std::vector<Content>{{1, "a"}, {2, "b"}, {3, "c"}}));
    free_list(l);
}

TEST(GetAndSwap, EndTheProcessWithStatusThreeOutsideTheList)
{
    struct Case {
        const char *what;
        int length;
        void (*call)(LinkedList *);
    };
    // Valid positions run from 0 to the length minus one, so with three nodes 3 and -1 are the
    // nearest ones outside. Length 0 makes make_list return null.
    const Case cases[] = {
        {"get on null", 0, [](LinkedList *l) { get(l, 0); }},
        {"get at the length", 3, [](LinkedList *l) { get(l, 3); }},
        {"get before the first", 3, [](LinkedList *l) { get(l, -1); }},
        {"swap on null", 0, [](LinkedList *l) { swap(l, 0, 0); }},
        {"swap with the first at the length", 3, [](LinkedList *l) { swap(l, 3, 0); }},
        {"swap with the second at the length", 3, [](LinkedList *l) { swap(l, 0, 3); }},
        {"swap with a negative first", 3, [](LinkedList *l) { swap(l, -1, 2); }},
        {"swap with a negative second", 3, [](LinkedList *l) { swap(l, 2, -1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LinkedList *l = make_list(std::vector<Content>(c.length, {1, "a"}));
        // The exit happens in the child process, so the parent's list is untouched and still has
        // to be freed.
        EXPECT_EXIT(c.call(l), testing::ExitedWithCode(3), "");
        free_list(l);
    }
}

// Each position is exchanged at once with every later, smaller value, so equal values can change
// their order through an exchange with a smaller one.
TEST(SelectSort, OrdersByValueThroughImmediateExchanges)
{
    struct Case {
        std::vector<Content> start;
        std::vector<Content> sorted;
    };
    // In the third row, 3A 2B 2C 1D becomes 2B 3A 2C 1D, then 1D 3A 2C 2B, and the second
    // position's exchange gives 1D 2C 3A 2B before the last one gives 1D 2C 2B 3A. C ends up
    // before B, while equal values alone, as in the fourth row, are never exchanged.
    const Case cases[] = {
        {{{3, "a"}, {1, "b"}, {2, "c"}}, {{1, "b"}, {2, "c"}, {3, "a"}}},
        {{{2, "P"}, {2, "Q"}, {1, "R"}}, {{1, "R"}, {2, "Q"}, {2, "P"}}},
        {{{3, "A"}, {2, "B"}, {2, "C"}, {1, "D"}}, {{1, "D"}, {2, "C"}, {2, "B"}, {3, "A"}}},
        {{{1, "A"}, {1, "B"}, {1, "C"}}, {{1, "A"}, {1, "B"}, {1, "C"}}},
        {{{5, "pos"}, {-3, "neg"}, {0, "zero"}}, {{-3, "neg"}, {0, "zero"}, {5, "pos"}}},
        {{{4, "one"}}, {{4, "one"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.start));
        LinkedList *l = make_list(c.start);
        std::vector<LinkedList *> before = nodes_of(l);
        select_sort(l);
        // Sorting moves values and names between nodes, so the first node stays first and the
        // caller's pointer needs no update.
        EXPECT_EQ(nodes_of(l), before);
        EXPECT_EQ(contents_of(l), c.sorted);
        free_list(l);
    }
    // There is no result to compare here; returning normally is the check.
    select_sort(nullptr);
}

TEST(LinkedPrint, WritesOneCountNameLinePerNode)
{
    EXPECT_EQ(captured_stdout([] { linked_print(nullptr); }), "");

    LinkedList *l = make_list({{0, ""}});
    // The separating space is written even when the name is empty.
    EXPECT_EQ(captured_stdout([l] { linked_print(l); }), "0 \n");
    free_list(l);

    l = make_list({{3, "abcdefg"}, {-12, "x"}});
    EXPECT_EQ(captured_stdout([l] { linked_print(l); }), "3 abcdefg\n-12 x\n");
    free_list(l);
}

} // namespace
