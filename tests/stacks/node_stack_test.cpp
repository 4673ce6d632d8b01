/*
 * Tests the linked stack through its global top pointer and the free functions push, pop and peek.
 * The tests share that one stack, so the fixture empties it after each of them and the next starts
 * from a null top. Where a message matters, captured_stdout pairs a call's result with the text it
 * printed.
 */
#include <gtest/gtest.h>

#include "captured.h"
#include "free_calls.h"
#include "node_stack.h"

namespace {

using support::captured_stdout;

class NodeStack : public testing::Test {
  protected:
    void TearDown() override
    {
        // A test that stops short or fails may leave nodes behind, and they would upset the next
        // test's checks of top.
        captured_stdout([] {
            while (top != nullptr) {
                pop();
            }
        });
    }
};

TEST_F(NodeStack, EmptyStackAnswersMinusOneWithAMessageAndStaysEmpty)
{
    EXPECT_EQ(captured_stdout(pop), std::pair(-1, std::string("Stack Underflow!")));
    EXPECT_EQ(top, nullptr);
    EXPECT_EQ(captured_stdout(peek), std::pair(-1, std::string("Stack is Empty!")));
    EXPECT_EQ(top, nullptr);
}

TEST_F(NodeStack, ValuesComeOffInReverseOrderWithoutOutput)
{
    std::string out = captured_stdout([] {
        for (int value : {1, 2, 3, 4}) {
            push(value);
        }
        for (int expected : {4, 3, 2, 1}) {
            EXPECT_EQ(peek(), expected);
            EXPECT_EQ(peek(), expected);
            EXPECT_EQ(pop(), expected);
        }
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(top, nullptr);
}

TEST_F(NodeStack, PushThenPopLeavesTheStackAsItWas)
{
    push(7);
    Node *before = top;
    push(8);
    Node *pushed = top;
    EXPECT_EQ(top->next, before);
    // Recording starts after both pushes, so the list should hold one address, that of the node
    // holding 8.
    support::start_recording_frees();
    EXPECT_EQ(pop(), 8);
    EXPECT_EQ(support::recorded_frees(), std::vector<const void *>{pushed}) << "the node popped";
    EXPECT_EQ(top, before);
    EXPECT_EQ(top->data, 7);
    EXPECT_EQ(top->next, nullptr);
}

TEST_F(NodeStack, AStoredMinusOneComesOffWithoutAMessage)
{
    push(-1);
    EXPECT_EQ(captured_stdout(pop), std::pair(-1, std::string()));
    EXPECT_EQ(top, nullptr);
}

} // namespace
