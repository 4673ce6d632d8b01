// The two stack programs end to end: their fixed demonstrations, output that cannot be written, and
// nodestack out of memory.
#include <gtest/gtest.h>

#include "process.h"

namespace {

using support::Failure;
using support::run_program;
using support::RunOptions;

TEST(StackPrograms, PrintTheirFixedDemonstrationsAndIgnoreArguments)
{
    struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *out;
    };
    const Case cases[] = {
        {"nodestack", {}, "Stack is Empty!-1\n1\n2\n3\n2\n2\n"},
        {"nodestack", {"ignored", "too"}, "Stack is Empty!-1\n1\n2\n3\n2\n2\n"},
        {"slotstack", {}, "3\n2\n2\n"},
        {"slotstack", {"ignored"}, "3\n2\n2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        RunOptions options;
        options.args = c.args;
        auto result = run_program(c.program, options);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 0);
    }
}

TEST(StackPrograms, ReportOutputThatCannotBeWritten)
{
    struct Case {
        const char *program;
        const char *stdout_path;
        bool close_stdout;
        const char *err;
    };
    const Case cases[] = {
        {"nodestack", "/dev/full", false, "stdout: No space left on device\n"},
        {"nodestack", "", true, "stdout: Bad file descriptor\n"},
        {"slotstack", "/dev/full", false, "stdout: No space left on device\n"},
        {"slotstack", "", true, "stdout: Bad file descriptor\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.close_stdout ? " closed" : " full"));
        RunOptions options;
        options.stdout_path = c.stdout_path;
        options.close_stdout = c.close_stdout;
        auto result = run_program(c.program, options);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 1);
    }
}

// A node that cannot be allocated is reported like a full stack and its value dropped.
TEST(StackPrograms, NodestackDropsAValueWhoseNodeCannotBeAllocated)
{
    struct Case {
        const char *name;
        long at;
        long times;
        const char *out;
    };
    const Case cases[] = {
        {"second push", 2, 1, "Stack is Empty!-1\n1\nStack Overflow!1\n3\n1\n1\n"},
        {"every push", 1, 0,
         "Stack is Empty!-1\nStack Overflow!Stack is Empty!-1\nStack Overflow!Stack is Empty!-1\n"
         "Stack Overflow!Stack Underflow!-1\nStack is Empty!-1\nStack Underflow!-1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.fail(Failure{.call = "malloc",
                             .error = "ENOMEM",
                             .at = c.at,
                             .times = c.times,
                             .size = sizeof(void *) * 2});
        auto result = run_program("nodestack", options);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.status, 0);
    }
}

} // namespace
