/*
 * Tests the array stack, whose global top is the index of the last value, or -1 when it is empty.
 * The fixture resets that index alone before each test, so the slots may still hold values from
 * earlier tests. Checks of a returned -1 also compare the printed text, which tells a stored -1
 * from an empty stack.
 */
#include <gtest/gtest.h>

#include "captured.h"
#include "slot_stack.h"

namespace {

using support::captured_stdout;

class SlotStack : public testing::Test {
  protected:
    void SetUp() override { top = -1; }
};

TEST_F(SlotStack, TheHundredAndFirstPushOverflowsAndChangesNothing)
{
    std::string quiet = captured_stdout([] {
        for (int i = 1; i <= MAX_SIZE; ++i) {
            push(i * 10);
        }
    });
    EXPECT_EQ(quiet, "");
    // The pushes fill slots 0 to 99, the last with 100 * 10 = 1000.
    EXPECT_EQ(top, 99);
    EXPECT_EQ(captured_stdout([] { push(-5); }), "Stack Overflow!");
    EXPECT_EQ(top, 99);
    // Had the refused push overwritten the last slot, this would give -5.
    EXPECT_EQ(captured_stdout(peek), std::pair(1000, std::string()));
}

TEST_F(SlotStack, AHundredPushesAndPopsLeaveItEmptyAgain)
{
    for (int i = 0; i < MAX_SIZE; ++i) {
        push(i);
    }
    std::string quiet = captured_stdout([] {
        for (int expected = MAX_SIZE - 1; expected >= 0; --expected) {
            EXPECT_EQ(pop(), expected);
        }
    });
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(captured_stdout(pop), std::pair(-1, std::string("Stack Underflow!")));
    EXPECT_EQ(top, -1);
    EXPECT_EQ(captured_stdout(peek), std::pair(-1, std::string("Stack is Empty!")));
    EXPECT_EQ(top, -1);
}

TEST_F(SlotStack, ValuesComeOffInReverseOrderAndPeekChangesNothing)
{
    push(1);
    push(2);
    EXPECT_EQ(peek(), 2);
    EXPECT_EQ(peek(), 2);
    EXPECT_EQ(pop(), 2);
    EXPECT_EQ(stack[1], 2) << "a slot above top keeps what it held";
    EXPECT_EQ(pop(), 1);
}

TEST_F(SlotStack, AStoredMinusOneComesOffWithoutAMessage)
{
    push(-1);
    EXPECT_EQ(captured_stdout(pop), std::pair(-1, std::string()));
    EXPECT_EQ(top, -1);
}

} // namespace
