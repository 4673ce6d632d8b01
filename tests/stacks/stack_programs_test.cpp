// The two stack programs end to end: their fixed demonstrations, output that cannot be written, and
// nodestack out of memory.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lost_output.h"
#include "node_stack.h"
#include "process.h"
#include "run_checks.h"

namespace {

using support::expect_end;
using support::Failure;
using support::run_program;
using support::RunOptions;

constexpr const char *PROGRAMS[] = {"nodestack", "slotstack"};

TEST(StackPrograms, PrintTheirFixedDemonstrationsAndIgnoreArguments)
{
    struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *out;
    };
    // The empty-stack message ends without a newline, so the -1 printed after it shares its line.
    // Cases with arguments expect the same text as those without.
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
        expect_end(run_program(c.program, options), c.out, 0);
    }
}

// Line-buffered (stdbuf -oL), every line's write fails on its own and the last flush has nothing
// left to fail: only the stream's error flag tells the lost lines at the end of the run.
TEST(StackPrograms, ReportOutputThatCannotBeWritten)
{
    const std::string stdbuf = support::find_on_path("stdbuf");
    for (const char *program : PROGRAMS) {
        for (const bool line_buffered : {false, true}) {
            for (const support::LostOutput &lost : support::LOST_OUTPUTS) {
                SCOPED_TRACE(std::string(program) + (line_buffered ? " line-buffered" : "") +
                             " into " + lost.what);
                RunOptions options;
                support::lose_output(options, lost);
                std::string run = program;
                if (line_buffered) {
                    ASSERT_FALSE(stdbuf.empty()) << "stdbuf (coreutils) is not on PATH";
                    options.args = {"-oL", support::program_path(program)};
                    run = stdbuf;
                    if (support::sanitized_build()) {
                        options.env.emplace_back("ASAN_OPTIONS",
                                                 support::asan_options_allowing_preload());
                    }
                }
                expect_end(run_program(run, options), "", 1, support::stdout_report(lost));
            }
        }
    }
}

// A node that cannot be allocated is reported like a full stack and its value dropped.
TEST(StackPrograms, NodestackDropsAValueWhoseNodeCannotBeAllocated)
{
    struct Case {
        const char *name;
        // The node allocation that fails first, counting from 1.
        long at;
        // How many fail from there on; 0 means all of them.
        long times;
        const char *out;
    };
    // The demonstration peeks, pushes and peeks twice, pushes and pops, then peeks and pops. With
    // the second push lost, the stack holds 1 and then 3: the peek after the loss still gives 1,
    // the pop gives 3, and the last two lines are both 1.
    const Case cases[] = {
        {"second push", 2, 1, "Stack is Empty!-1\n1\nStack Overflow!1\n3\n1\n1\n"},
        {"every push", 1, 0,
         "Stack is Empty!-1\nStack Overflow!Stack is Empty!-1\nStack Overflow!Stack is Empty!-1\n"
         "Stack Overflow!Stack Underflow!-1\nStack is Empty!-1\nStack Underflow!-1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        // Only requests of a node's size count, so other allocations cannot shift which push
        // fails. Status 0 is expected because the program carries on after a lost value.
        options.fail(Failure{.call = "malloc",
                             .error = "ENOMEM",
                             .at = c.at,
                             .times = c.times,
                             .size = sizeof(Node)});
        expect_end(run_program("nodestack", options), c.out, 0);
    }
}

} // namespace
