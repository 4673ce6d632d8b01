// The timeline drawer: what it draws and lists of small traces, the traces it refuses or cannot
// hold, pictures well-formed whatever a trace holds, a run out of memory, the committed pictures
// (the two timelines drawn again from their committed traces, byte for byte, their listings
// agreeing with them, and every picture beside a guide rendered), and a live traced run of poll.
// scripts/record-timelines records the committed traces again.
#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draws.h"
#include "pictures.h"
#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::run_program;
using support::RunOptions;
using support::RunResult;
using support::ScratchDir;

constexpr const char *USAGE = "usage: timeline [--text] TRACE >PICTURE.svg\n"
                              "       timeline --compare [--svg] TRACE TRACE\n";

RunResult draw(const std::vector<std::string> &args, RunOptions options = {})
{
    options.args = args;
    return run_program("timeline", options);
}

// The first group of each match of `pattern` in the text from `from` on.
std::vector<std::string> captured(const std::string &text, const std::regex &pattern,
                                  size_t from = 0)
{
    std::vector<std::string> found;
    auto start = text.begin() + static_cast<long>(std::min(from, text.size()));
    for (auto it = std::sregex_iterator(start, text.end(), pattern); it != std::sregex_iterator();
         ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

// The texts of the tooltips of the picture's elements of one class.
std::vector<std::string> titles(const std::string &svg, const std::string &kind)
{
    return captured(svg, std::regex("<g class=\"" + kind + "\"><title>([^<]*)</title>"));
}

std::vector<std::string> lanes(const std::string &svg)
{
    return captured(svg, std::regex("<g class=\"lane\"><text [^>]*>([^<]*)</text>"));
}

// The texts of the picture's legend, in its order.
std::vector<std::string> legend(const std::string &svg)
{
    return captured(svg, std::regex("<text x=\"30\" y=\"5\">([^<]*)</text>"),
                    svg.find("<g class=\"legend\""));
}

// A parent and one child as strace -f prints them: the loader's library file first, a fork and a
// poll that other lines split, a wait printed whole, and the child's end interrupting the poll.
constexpr const char *SMALL_TRACE =
    "100   1.000000 openat(AT_FDCWD, \"/lib/x86_64-linux-gnu/libc.so.6\", O_RDONLY|O_CLOEXEC) = 3\n"
    "100   1.000010 read(3, \"\\177ELF\\2\\1\\1\"..., 832) = 832\n"
    "100   1.000020 close(3)        = 0\n"
    "100   1.000100 clone(child_stack=NULL, flags=SIGCHLD <unfinished ...>\n"
    "101   1.000200 write(4, \"hi\", 2) = 2\n"
    "100   1.000300 <... clone resumed>, child_tidptr=0x7f0000000a10) = 101\n"
    "101   1.000250 read(5, \"x\", 1) = 1\n"
    "100   1.000400 poll([{fd=3, events=POLLIN}], 1, -1 <unfinished ...>\n"
    "101   1.500500 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=1, tv_nsec=0},  <unfinished ...>\n"
    "101   2.500500 <... clock_nanosleep resumed>0x7ffd00000000) = 0\n"
    "101   2.500600 exit_group(0)   = ?\n"
    "101   2.500700 +++ exited with 0 +++\n"
    "100   2.500800 <... poll resumed>) = ? ERESTART_RESTARTBLOCK (Interrupted by signal)\n"
    "100   2.500900 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED, si_pid=101, si_uid=0} ---\n"
    "100   2.501000 wait4(-1, NULL, WNOHANG, NULL) = 101 <0.000050>\n"
    "100   2.501100 exit_group(0)   = ?\n"
    "100   2.501200 +++ exited with 0 +++\n";

TEST(Timeline, DrawsLanesWaitsInterruptionsForksAndSigchld)
{
    const ScratchDir dir;
    dir.write("small.trace", SMALL_TRACE);
    RunResult drawn = draw({(dir / "small.trace").string()});
    ASSERT_TRUE(drawn.exited);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.err, "");
    const std::string &svg = drawn.out;
    EXPECT_EQ(lanes(svg), (std::vector<std::string>{"parent", "child 0"}));
    EXPECT_EQ(titles(svg, "fork"), std::vector<std::string>{"parent forks child 0 at 0.000100 s"});
    // The read printed whole waited until the child's next line.
    EXPECT_EQ(titles(svg, "wait"),
              (std::vector<std::string>{
                  "child 0 from 0.000250 s to 0.500500 s: read(5, &quot;x&quot;, 1) = 1",
                  "child 0 from 0.500500 s to 1.500500 s: clock_nanosleep(CLOCK_REALTIME, 0, "
                  "{tv_sec=1, tv_nsec=0}, 0x7ffd00000000) = 0"}));
    EXPECT_EQ(titles(svg, "interrupted"),
              std::vector<std::string>{"parent from 0.000400 s to 1.500800 s: poll([{fd=3, "
                                       "events=POLLIN}], 1, -1) = ? ERESTART_RESTARTBLOCK "
                                       "(Interrupted by signal)"});
    EXPECT_EQ(titles(svg, "sigchld"),
              std::vector<std::string>{
                  "SIGCHLD: child 0 ended at 1.500700 s and reaches parent at 1.500900 s"});
    EXPECT_EQ(titles(svg, "exit"),
              (std::vector<std::string>{"parent at 1.501200 s: exited with 0",
                                        "child 0 at 1.500700 s: exited with 0"}));
    // The loader's library file is left out; -T's time and strace's padding are not the call's.
    EXPECT_EQ(svg.find("libc.so.6"), std::string::npos);
    EXPECT_EQ(svg.find("ELF"), std::string::npos);
    EXPECT_EQ(svg.find("<0.000050>"), std::string::npos);
    EXPECT_NE(svg.find("wait4(-1, NULL, WNOHANG, NULL) = 101\n"), std::string::npos);
    EXPECT_NE(svg.find("exit_group(0) = ?"), std::string::npos);

    EXPECT_EQ(draw({(dir / "small.trace").string()}).out, svg) << "the same trace, the same bytes";
    // The legend holds what the picture draws, and no killed process is drawn.
    EXPECT_EQ(legend(svg), (std::vector<std::string>{
                               "calls (labelled with their names)", "a call that waits",
                               "a call that a signal interrupted", "fork (strace shows clone)",
                               "SIGCHLD: a child's end", "the process exits"}));
}

// A listener killed in its accept, as the server's trace ends: an accept names the lanes, and the
// killing is a mark of its own, not an interrupted call.
TEST(Timeline, NamesAServersLanesFromItsAcceptAndDrawsItsKillingApart)
{
    const ScratchDir dir;
    dir.write("server.trace",
              "200 1.000000 accept(3, NULL, NULL) = 4\n"
              "200 1.100000 clone(child_stack=NULL, flags=SIGCHLD) = 201\n"
              "201 1.200000 read(4, \"hello\", 1023) = 5\n"
              "201 1.300000 +++ exited with 0 +++\n"
              "200 1.100100 accept(3, NULL, NULL <unfinished ...>\n"
              "200 2.000000 <... accept resumed>) = ? ERESTARTSYS (To be restarted if SA_RESTART "
              "is set)\n"
              "200 2.000100 --- SIGTERM {si_signo=SIGTERM, si_code=SI_USER, si_pid=99, si_uid=0} "
              "---\n"
              "200 2.000200 +++ killed by SIGTERM +++\n");
    RunResult drawn = draw({(dir / "server.trace").string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string &svg = drawn.out;
    EXPECT_EQ(lanes(svg), (std::vector<std::string>{"listener", "connection 1"}));
    EXPECT_EQ(titles(svg, "killed"),
              std::vector<std::string>{"listener at 1.000200 s: killed by SIGTERM"});
    EXPECT_EQ(titles(svg, "exit"),
              std::vector<std::string>{"connection 1 at 0.300000 s: exited with 0"});
    EXPECT_EQ(titles(svg, "interrupted"), std::vector<std::string>{});
    EXPECT_EQ(titles(svg, "wait").size(), 3u) << "two accepts and a read";
    EXPECT_EQ(legend(svg),
              (std::vector<std::string>{"calls (labelled with their names)", "a call that waits",
                                        "fork (strace shows clone)", "the process exits",
                                        "the process is killed by a signal"}));
}

// The kernel gives a process ID again once its process is gone: each process that held it is a
// lane of its own, forked where its fork says, with its own end and SIGCHLD, whether its first
// line comes after its fork's result or before, or even its end.
TEST(Timeline, GivesEachProcessOfAReusedIdALaneOfItsOwn)
{
    const ScratchDir dir;
    dir.write("reused.trace", "100 1.0 clone(child_stack=NULL, flags=SIGCHLD) = 101\n"
                              "101 1.1 exit_group(0) = ?\n"
                              "101 1.2 +++ exited with 0 +++\n"
                              "100 1.3 --- SIGCHLD {si_signo=SIGCHLD, si_pid=101} ---\n"
                              "100 1.4 wait4(-1, NULL, 0, NULL) = 101\n"
                              "100 1.5 clone(child_stack=NULL, flags=SIGCHLD <unfinished ...>\n"
                              "101 1.6 exit_group(1) = ?\n"
                              "100 1.7 <... clone resumed>) = 101\n"
                              "101 1.8 +++ exited with 1 +++\n"
                              "100 1.9 --- SIGCHLD {si_signo=SIGCHLD, si_pid=101} ---\n"
                              "100 2.0 wait4(-1, NULL, 0, NULL) = 101\n"
                              "100 2.1 clone(child_stack=NULL, flags=SIGCHLD) = 101\n"
                              "101 2.2 read(0,  <unfinished ...>\n"
                              "101 2.3 +++ killed by SIGKILL +++\n"
                              "100 2.4 --- SIGCHLD {si_signo=SIGCHLD, si_pid=101} ---\n"
                              "100 2.41 clone(child_stack=NULL, flags=SIGCHLD <unfinished ...>\n"
                              "101 2.42 exit_group(2) = ?\n"
                              "101 2.43 +++ exited with 2 +++\n"
                              "100 2.44 <... clone resumed>) = 101\n"
                              "100 2.5 +++ exited with 0 +++\n");
    RunResult drawn = draw({(dir / "reused.trace").string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string &svg = drawn.out;
    EXPECT_NE(svg.find("<title>A timeline of 5 processes over 1.500000 s</title>"),
              std::string::npos);
    EXPECT_EQ(lanes(svg),
              (std::vector<std::string>{"parent", "child 0", "child 1", "child 2", "child 3"}));
    EXPECT_EQ(titles(svg, "fork"),
              (std::vector<std::string>{
                  "parent forks child 0 at 0.000000 s", "parent forks child 1 at 0.500000 s",
                  "parent forks child 2 at 1.100000 s", "parent forks child 3 at 1.410000 s"}));
    EXPECT_EQ(titles(svg, "exit"),
              (std::vector<std::string>{
                  "parent at 1.500000 s: exited with 0", "child 0 at 0.200000 s: exited with 0",
                  "child 1 at 0.800000 s: exited with 1", "child 3 at 1.430000 s: exited with 2"}));
    EXPECT_EQ(titles(svg, "killed"),
              std::vector<std::string>{"child 2 at 1.300000 s: killed by SIGKILL"});
    EXPECT_EQ(titles(svg, "sigchld"),
              (std::vector<std::string>{
                  "SIGCHLD: child 0 ended at 0.200000 s and reaches parent at 0.300000 s",
                  "SIGCHLD: child 1 ended at 0.800000 s and reaches parent at 0.900000 s",
                  "SIGCHLD: child 2 ended at 1.300000 s and reaches parent at 1.400000 s"}));
}

// What the reader makes of a trace, as --text lists it: each row a fault of its own kind.
TEST(Timeline, ListsEachProcesssCallsAsTheReaderJoinsNamesAndShowsThem)
{
    struct Case {
        const char *what;
        const char *trace;
        const char *listing;
    };
    const Case cases[] = {
        {"a single process needs no name",
         "1.000000 close(3)        = 0\n1.000001 +++ exited with 0 +++\n",
         "close(3) = 0\n+++ exited with 0 +++\n"},
        {"-T's time is not the resumed call's",
         "100 1.000000 read(3,  <unfinished ...>\n"
         "101 1.000001 close(4) = 0 <0.000001>\n"
         "100 1.500000 <... read resumed>\"x\", 1) = 1 <0.500000>\n",
         "parent       read(3, \"x\", 1) = 1\nprocess 101  close(4) = 0\n"},
        {"two processes without a fork between them are not both the parent",
         "100 1.000000 close(3) = 0\n101 1.000001 close(4) = 0\n",
         "parent       close(3) = 0\nprocess 101  close(4) = 0\n"},
        {"a fork names its child, whose lane follows; signals keep their place",
         "100 1.000000 clone(child_stack=NULL, flags=SIGCHLD <unfinished ...>\n"
         "101 1.000001 exit_group(0) = ?\n"
         "100 1.000002 <... clone resumed>) = 101\n"
         "101 1.000003 +++ exited with 0 +++\n"
         "100 1.000004 --- SIGCHLD {si_signo=SIGCHLD, si_pid=101} ---\n"
         "100 1.000005 wait4(-1, NULL, 0, NULL) = 101\n",
         "parent   clone(child_stack=NULL, flags=SIGCHLD) = 101   (child 0)\n"
         "parent   --- SIGCHLD {si_signo=SIGCHLD, si_pid=101} ---\n"
         "parent   wait4(-1, NULL, 0, NULL) = 101\n"
         "child 0  exit_group(0) = ?\n"
         "child 0  +++ exited with 0 +++\n"},
        {"an accept4 names the listener and its connections, as an accept does",
         "200 1.0 accept4(3, NULL, NULL, SOCK_CLOEXEC) = 4\n"
         "200 1.1 clone(child_stack=NULL, flags=SIGCHLD) = 201\n"
         "201 1.2 close(3) = 0\n",
         "listener      accept4(3, NULL, NULL, SOCK_CLOEXEC) = 4\n"
         "listener      clone(child_stack=NULL, flags=SIGCHLD) = 201   (connection 1)\n"
         "connection 1  close(3) = 0\n"},
        {"forks that claim each other's process make no loop",
         "100 1.0 clone() = 101\n101 1.1 clone() = 100\n",
         "parent   clone() = 101   (child 0)\nchild 0  clone() = 100\n"},
        {"the C library's mappings are left out, a file's private one is not",
         "1.0 openat(AT_FDCWD, \"/lib/libc.so.6\", O_RDONLY|O_CLOEXEC) = 3\n"
         "1.1 mmap(NULL, 8192, PROT_READ, MAP_PRIVATE|MAP_DENYWRITE, 3, 0) = 0x7f0000000000\n"
         "1.2 close(3) = 0\n"
         "1.3 mmap(NULL, 8192, PROT_READ|PROT_WRITE, MAP_PRIVATE|MAP_ANONYMOUS, -1, 0) = "
         "0x7f0000002000\n"
         "1.4 openat(AT_FDCWD, \"data\", O_RDONLY) = 3\n"
         "1.5 mmap(NULL, 10, PROT_READ, MAP_PRIVATE, 3, 0) = 0x7f0000004000\n",
         "openat(AT_FDCWD, \"data\", O_RDONLY) = 3\n"
         "mmap(NULL, 10, PROT_READ, MAP_PRIVATE, 3, 0) = 0x7f0000004000\n"},
        {"bytes that are not printable UTF-8 are written as strace writes them, in three digits "
         "only before an octal digit",
         "1.0 write(1, \"\x01"
         "7\x01"
         "8\xff caf\xc3\xa9 \xed\xa0\x80 \xef\xbf\xbf\", 3) = 3\n"
         "1.1 --- SIG\x1b[31m {} ---\n1.2 +++ exited with \x80 +++\n",
         "write(1, \"\\0017\\18\\377 caf\xc3\xa9 \\355\\240\\200 \\357\\277\\277\", 3) = 3\n"
         "--- SIG\\33[31m {} ---\n+++ exited with \\200 +++\n"},
        {"a thread's execve resumes under the ID of the thread it replaced, whose call ended",
         "100 1.0 clone(child_stack=NULL, flags=CLONE_VM|CLONE_THREAD) = 101\n"
         "100 1.1 wait4(-1,  <unfinished ...>\n"
         "101 1.2 execve(\"/bin/true\", [\"true\"], 0x1 /* 0 vars */ <unfinished ...>\n"
         "100 1.3 +++ superseded by execve in pid 101 +++\n"
         "100 1.4 <... execve resumed>) = 0\n",
         "parent   clone(child_stack=NULL, flags=CLONE_VM|CLONE_THREAD) = 101   (child 0)\n"
         "parent   wait4(-1,  ...\n"
         "parent   execve(\"/bin/true\", [\"true\"], 0x1 /* 0 vars */) = 0\n"},
        {"calls that a death cut short, resumed or whole, and one that strace left waiting",
         "1.0 read(0,  <unfinished ...>\n1.1 <... read resumed> <unfinished ...>) = ?\n"
         "1.2 write(1, \"x\", 1 <unfinished ...>) = ?\n1.3 read(0,  <detached ...>\n",
         "read(0, ) = ?\nwrite(1, \"x\", 1) = ?\nread(0,  ...\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        dir.write("run.trace", c.trace);
        support::expect_end(draw({"--text", (dir / "run.trace").string()}), c.listing, 0);
    }
}

TEST(Timeline, RefusesATraceItCannotReadNamingTheLine)
{
    struct Case {
        const char *trace;
        int line;
        const char *why;
    };
    const char *no_time = "no time in seconds (strace -ttt), or one beyond 292,000 years, at the "
                          "start of the line";
    const char *too_long = "a call's time (strace -T) too large to be one";
    const char *large_pid = "a process ID larger than the kernel's largest, 4194304";
    const char *not_left = "a resumed call that this process did not leave unfinished";
    const char *no_signal = "a signal's line is \"--- NAME ... ---\"";
    const Case cases[] = {
        {"close(3) = 0\n", 1, no_time},
        {"100 1.000000 close(3) = 0\n100 noon close(4) = 0\n", 2, no_time},
        // The microseconds of a long long end at 9223372036854.775807 s.
        {"1.0 close(3) = 0\n9223372036854.775808 close(4) = 0\n", 2, no_time},
        {"1.0 close(3) = 0\n9223372036855.000000 close(4) = 0\n", 2, no_time},
        {"1.0 close(3) = 0\n99999999999999999999.0 close(4) = 0\n", 2, no_time},
        {"9223372036854.0 close(3) = 0 <0.775808>\n", 1, too_long},
        {"1.0 close(3) = 0 <9223372036855.000000>\n", 1, too_long},
        {"1 1.0 read(3, <unfinished ...>\n1 2.0 <... read resumed>) = 0 <9223372036855.0>\n", 2,
         too_long},
        {"100 1.0 close(3) = 0\n4194305 1.1 close(4) = 0\n", 2, large_pid},
        // Past 32 bits, a process ID cut to an int would be 100's.
        {"100 1.0 close(3) = 0\n4294967396 1.1 close(4) = 0\n", 2, large_pid},
        {"100 1.000000 hello world\n", 1, "not a call, a signal or a process's end"},
        {"100 1.000000 close(3\n", 1, "a call without its result"},
        {"100 1.000000 close(3) = 0\n100 1.000001 <... read resumed>) = 1\n", 2, not_left},
        {"100 1.0 read(3,  <unfinished ...>\n100 1.1 <... poll resumed>) = 1\n", 2, not_left},
        {"100 1.0 read(3,  <unfinished ...>\n101 1.1 <... read resumed>) = 1\n", 2, not_left},
        {"100 1.000000 read(3,  <unfinished ...>\n100 1.000001 <... read resumed>\n", 2,
         "a resumed call without its result"},
        {"100 1.000000 read(3,  <unfinished ...>\n100 1.000001 poll(4 <unfinished ...>\n", 2,
         "a second unfinished call of one process"},
        {"100 1.000000 close(3) = 0\n1.000001 close(4) = 0\n", 2,
         "some lines start with a process ID and some do not"},
        {"100 1.000000 --- SIGCHLD {si_signo=SIGCHLD\n", 1, no_signal},
        {"100 1.000000 --- ---\n", 1, no_signal},
        {"100 1.000000 ---  ---\n", 1, no_signal},
        {"100 1.000000 +++ exited with 0\n", 1, "a process's end ends in \" +++\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trace);
        const ScratchDir dir;
        dir.write("bad.trace", c.trace);
        const std::string path = (dir / "bad.trace").string();
        support::expect_end(draw({path}), "", 1,
                            "timeline: " + path + ":" + std::to_string(c.line) + ": " + c.why +
                                "\n");
    }
    const ScratchDir dir;
    dir.write("empty.trace", "");
    support::expect_end(draw({(dir / "empty.trace").string()}), "", 1,
                        "timeline: " + (dir / "empty.trace").string() +
                            ": no calls in the trace\n");
    support::expect_end(draw({(dir / "missing").string()}), "", 1,
                        "timeline: " + (dir / "missing").string() +
                            ": No such file or directory\n");
    const std::vector<std::vector<std::string>> usage_errors = {
        {},
        {"--text"},
        {"--server", "a.trace"},
        {"a.trace", "b.trace"},
        {"--wide", "a.trace"},
        {"--compare", "a.trace"},
        {"--compare", "--svg", "a.trace", "b.trace", "c.trace"},
        {"--compare", "--text", "a.trace", "b.trace"},
        {"--svg", "a.trace", "b.trace"},
        {"--text", "--compare", "a.trace", "b.trace"}};
    for (const std::vector<std::string> &args : usage_errors) {
        SCOPED_TRACE(testing::PrintToString(args));
        support::expect_end(draw(args), "", 2, USAGE);
    }
}

std::string unescaped(std::string text)
{
    for (const auto &[entity, character] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                            {"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&amp;", "&"}}) {
        for (size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + character.size())) {
            text.replace(at, entity.size(), character);
        }
    }
    return text;
}

// The calls that the picture's tooltips hold, each as "LANE  CALL", sorted: the marks' tooltips
// list them under their time, the bars' follow the lane and the times.
std::vector<std::string> pictured_calls(const std::string &svg)
{
    std::vector<std::string> calls;
    const std::regex mark("<g class=\"calls\"><title>([^<]*) at [0-9.]+ s:\n([^<]*)</title>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator();
         ++it) {
        for (const std::string &line : support::split_lines(unescaped((*it)[2]))) {
            calls.push_back(std::string((*it)[1]) + "  " + line.substr(line.find(' ') + 1));
        }
    }
    const std::regex bar("<g class=\"(?:wait|interrupted)\"><title>([^<]*) from [0-9.]+ s to "
                         "[0-9.]+ s: ([^<]*)</title>\n<rect");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator();
         ++it) {
        calls.push_back(std::string((*it)[1]) + "  " + unescaped((*it)[2]));
    }
    std::sort(calls.begin(), calls.end());
    return calls;
}

// The calls and the signals other than SIGCHLD (which arrows show) that the listing holds, in the
// same form.
std::vector<std::string> listed_calls(const std::string &listing)
{
    std::vector<std::string> calls;
    const std::regex entry(
        R"(^((?:parent|child \d+|listener|connection \d+)) +(.*?)(   \(.*\))?$)");
    for (const std::string &line : support::split_lines(listing)) {
        std::smatch match;
        if (!std::regex_match(line, match, entry)) {
            ADD_FAILURE() << line;
            continue;
        }
        std::string text = match[2];
        if (!text.starts_with("+++ ") && !text.starts_with("--- SIGCHLD ")) {
            calls.push_back(std::string(match[1]) + "  " + text);
        }
    }
    std::sort(calls.begin(), calls.end());
    return calls;
}

// The committed pictures are what the drawer makes of the committed traces today, and the listing
// that the trace tour prints holds the very calls that the picture shows, in the same lanes.
TEST(Timeline, DrawsEachCommittedTraceAsItsCommittedPictureAndListsTheCallsItShows)
{
    for (const char *name : {"pipe_watchers", "request_server"}) {
        SCOPED_TRACE(name);
        const fs::path folder = fs::path(SOURCE_DIR) / name;
        const std::string trace = (folder / "timeline.trace").string();
        RunResult drawn = draw({trace});
        EXPECT_EQ(drawn.err, "");
        EXPECT_EQ(drawn.status, 0);
        EXPECT_TRUE(drawn.out == support::read_file(folder / "timeline.svg"))
            << "draw it again: build/bin/timeline " << name << "/timeline.trace >" << name
            << "/timeline.svg";
        RunResult listed = draw({"--text", trace});
        EXPECT_EQ(listed.status, 0) << listed.err;
        const std::vector<std::string> calls = listed_calls(listed.out);
        EXPECT_GT(calls.size(), 20u);
        EXPECT_EQ(calls, pictured_calls(drawn.out));
    }
}

// Times up to the last microsecond that a long long holds are drawn with coordinates that are
// numbers, however far apart; the second time here once made the axis's step wrap to 0 and loop.
TEST(Timeline, DrawsTheLargestTimesItHoldsWithinThePage)
{
    const char *traces[] = {
        "1.000000 close(3) = 0\n9200000000000.000000 close(4) = 0\n",
        "0.000000 close(3) = 0\n9223372036854.775807 +++ exited with 0 +++\n",
        "9223372036853.0 read(3, \"\", 1) = 0 <1.775807>\n",
        "5000000000000.0 close(3) = 0\n5000000000000.000001 close(4) = 0\n",
    };
    for (const char *trace : traces) {
        SCOPED_TRACE(trace);
        const ScratchDir dir;
        dir.write("large.trace", trace);
        RunOptions options;
        options.timeout = std::chrono::seconds(5);
        RunResult drawn = draw({(dir / "large.trace").string()}, options);
        ASSERT_FALSE(drawn.timed_out);
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_EQ(drawn.out.find("nan"), std::string::npos);
        EXPECT_EQ(drawn.out.find("inf"), std::string::npos);
        std::optional<support::PageSpan> page = support::page_span(drawn.out);
        ASSERT_TRUE(page) << "the picture sets out no page (viewBox)";
        const std::regex coordinate(R"( x2?="(-?[0-9.]+)\")");
        for (auto it = std::sregex_iterator(drawn.out.begin(), drawn.out.end(), coordinate);
             it != std::sregex_iterator(); ++it) {
            double x = std::stod((*it)[1]);
            EXPECT_TRUE(x >= page->left && x <= page->right) << (*it)[0];
        }
    }
}

// A trace costs in proportion to its size, whatever it holds: 300,000 calls of as many names in
// one instant share one mark, whose label once compared each name with every one before it.
TEST(Timeline, DrawsACrowdOfCallsOfDistinctNamesInOneMark)
{
    const ScratchDir dir;
    std::string trace;
    for (int i = 0; i < 300000; ++i) {
        trace += "1.0 call" + std::to_string(i) + "() = 0\n";
    }
    dir.write("crowd.trace", trace);
    RunResult drawn = draw({(dir / "crowd.trace").string()});
    ASSERT_FALSE(drawn.timed_out);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(drawn.out.find(">call0 call1 call2 \u2026</text>"), std::string::npos);
    EXPECT_NE(drawn.out.find("\n... and 299960 more</title>"), std::string::npos);
}

// Whatever bytes a call, a signal or an end holds, the picture is XML that a browser takes.
TEST(Timeline, DrawsAWellFormedPictureOfBytesThatXmlCannotCarry)
{
    if (!support::have_picture_tools()) {
        return;
    }
    const ScratchDir dir;
    std::string trace = "100 1.0 write(1, \"";
    for (int byte = 1; byte < 256; ++byte) {
        trace += byte == '\n' ? ' ' : static_cast<char>(byte);
    }
    trace += "\", 255) = 255\n"
             "100 1.1 read(0, \"\xed\xa0\x80\xef\xbf\xbe\xf4\x90\x80\x80\xc0\xaf\", 6) = 6\n"
             "100 1.2 --- SIG\x01\xff\x1b <&\" ---\n"
             "100 1.3 +++ exited with \x7f\x80\xfe +++\n";
    dir.write("bytes.trace", trace);
    RunResult drawn = draw({(dir / "bytes.trace").string()});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(drawn.out.find("\\1\\2\\3"), std::string::npos);
    EXPECT_NE(drawn.out.find("\\377"), std::string::npos);
    support::write_file(dir / "bytes.svg", drawn.out);
    support::expect_picture_renders(dir / "bytes.svg");
}

// A read of the trace that fails is no end of it, and a picture that cannot be written whole
// fails the run.
TEST(Timeline, AFailedReadOrWriteEndsWithStatus1)
{
    const ScratchDir dir;
    dir.write("small.trace", SMALL_TRACE);
    const std::string path = (dir / "small.trace").string();
    // The C library reads the file inside itself: strace fails the first read of that file.
    if (support::have_strace()) {
        RunOptions failing_read;
        failing_read.args = {"-f",
                             "-o",
                             "/dev/null",
                             "-P",
                             path,
                             "-e",
                             "inject=read:error=EIO:when=1",
                             support::program_path("timeline"),
                             path};
        support::expect_end(run_program(support::find_on_path("strace"), failing_read), "", 1,
                            "timeline: " + path + ": Input/output error\n");
    }
    RunOptions full;
    full.stdout_path = "/dev/full";
    support::expect_end(draw({path}, full), "", 1,
                        "timeline: standard output: No space left on device\n");
}

// Out of memory wherever it comes, from the file's opening to the picture's last byte, the run
// ends with a message and status 1 and no part of a picture, or draws the whole picture.
TEST(Timeline, RunOutOfMemoryEndsWithStatus1AndNoPicture)
{
    const ScratchDir dir;
    dir.write("small.trace", SMALL_TRACE);
    const std::string path = (dir / "small.trace").string();
    const std::string whole = draw({path}).out;
    // Every use on failing, the first use that never comes ends the uses to try one at a time.
    long uses = 0;
    for (long times : {0L, 1L}) {
        for (long at = 1; times == 0 ? at < 5000 : at <= uses; ++at) {
            SCOPED_TRACE("malloc from use " + std::to_string(at) + ", " +
                         (times == 0 ? "every use on" : "once"));
            RunOptions options;
            options.fail(support::Failure{"malloc", "ENOMEM", at, times});
            RunResult drawn = draw({path}, options);
            ASSERT_TRUE(drawn.exited) << "ended by signal " << drawn.signal;
            if (drawn.status == 0) {
                ASSERT_TRUE(drawn.out == whole);
                ASSERT_EQ(drawn.err, "");
                if (times == 0) {
                    uses = at;
                    break;
                }
                continue;
            }
            ASSERT_EQ(drawn.status, 1);
            ASSERT_EQ(drawn.out, "");
            ASSERT_TRUE(drawn.err == "timeline: out of memory\n" ||
                        drawn.err == "timeline: " + path + ": Cannot allocate memory\n")
                << drawn.err;
        }
    }
    // The sanitizers' operator new takes no memory from malloc: only the C library's uses fail.
    EXPECT_GT(uses, support::sanitized_build() ? 1 : 10);
}

TEST(Pictures, EveryCommittedPictureIsWellFormedAndRenders)
{
    if (!support::have_picture_tools()) {
        return;
    }
    const char *pictures[] = {
        "pipe_watchers/structure.svg",  "pipe_watchers/timeline.svg",
        "request_server/structure.svg", "request_server/timeline.svg",
        "record_table/structure.svg",   "linked_list/structure.svg",
        "stacks/structure.svg",         "directory_listers/structure.svg",
        "mapped_copy/structure.svg",
    };
    for (const char *picture : pictures) {
        support::expect_picture_renders(fs::path(SOURCE_DIR) / picture);
    }
}

// Whatever strace writes of a real run, every call traced, with -T's times or without, is drawn
// and listed: here a shell's pipeline of two processes.
TEST(Timeline, DrawsEveryCallThatStraceTracesOfARealRun)
{
    if (!support::have_strace() || !support::have_picture_tools()) {
        return;
    }
    const std::string strace = support::find_on_path("strace");
    for (bool durations : {false, true}) {
        SCOPED_TRACE(durations ? "-T" : "no -T");
        const ScratchDir dir;
        RunOptions traced;
        traced.args = {"-f", "-ttt", "-q", "-o", (dir / "run.trace").string()};
        if (durations) {
            traced.args.push_back("-T");
        }
        for (const char *word : {"/bin/sh", "-c", "printf 'b\\na\\n' | sort >/dev/null"}) {
            traced.args.push_back(word);
        }
        RunResult run = run_program(strace, traced);
        ASSERT_TRUE(run.exited && run.status == 0) << run.err;
        RunResult drawn = draw({(dir / "run.trace").string()});
        ASSERT_EQ(drawn.status, 0) << drawn.err;
        EXPECT_GE(lanes(drawn.out).size(), 2u);
        support::write_file(dir / "run.svg", drawn.out);
        support::expect_picture_renders(dir / "run.svg");
        RunResult listed = draw({"--text", (dir / "run.trace").string()});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find("+++ exited with 0 +++"), std::string::npos) << listed.out;
    }
}

// The first clock under which child 0 lives 2 s and the others at most 1 s, one of them 1 s: the
// parent mostly reads child 0's pipe, the first, until its end, and a shorter child's end
// interrupts that read.
long clock_for_an_interrupted_read()
{
    for (long seconds = 1; seconds < 100000; ++seconds) {
        support::seed_draws(seconds);
        int lives[4];
        for (int &life : lives) {
            life = support::draw_life_time();
        }
        if (lives[0] == 2 && lives[1] <= 1 && lives[2] <= 1 && lives[3] <= 1 &&
            lives[1] + lives[2] + lives[3] >= 1) {
            return seconds;
        }
    }
    return -1;
}

// The timeline of a run of poll under strace with the clock at `clock`; empty when either failed.
std::string traced_poll_picture(const std::string &strace, long clock)
{
    const ScratchDir dir;
    RunOptions traced;
    traced.fixed_clock(clock);
    traced.args = {"-f",
                   "-ttt",
                   "-q",
                   "-o",
                   (dir / "poll.trace").string(),
                   "-e",
                   "trace=pipe2,clone,write,clock_nanosleep,poll,read,wait4,close",
                   "-e",
                   "signal=SIGCHLD",
                   support::program_path("poll"),
                   "hi"};
    RunResult run = run_program(strace, traced);
    EXPECT_TRUE(run.exited && run.status == 0) << run.err;
    RunResult drawn = draw({(dir / "poll.trace").string()});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    return run.exited && run.status == 0 && drawn.status == 0 ? drawn.out : "";
}

double seconds_in(const std::string &text, const std::regex &pattern, int group)
{
    std::smatch match;
    return std::regex_search(text, match, pattern) ? std::stod(match[group]) : -1;
}

TEST(Timeline, ALiveTracedPollShowsItsFiveLanesAndEachExitBeforeTheInterruptionItCauses)
{
    if (!support::have_strace()) {
        return;
    }
    const std::string strace = support::find_on_path("strace");
    const long clock = clock_for_an_interrupted_read();
    ASSERT_GT(clock, 0);
    // A child's end interrupts the parent when the parent waits for another pipe, but not when
    // the child's own hang-up has just woken it: a run in which every end came so proves nothing
    // about the order, and is made again, up to three times.
    std::string svg;
    for (int attempt = 0; attempt < 3 && titles(svg, "interrupted").empty(); ++attempt) {
        svg = traced_poll_picture(strace, clock);
        ASSERT_FALSE(svg.empty());
    }
    EXPECT_EQ(lanes(svg),
              (std::vector<std::string>{"parent", "child 0", "child 1", "child 2", "child 3"}));
    EXPECT_EQ(titles(svg, "fork").size(), 4u);
    std::map<std::string, double> exits;
    for (const std::string &exit : titles(svg, "exit")) {
        exits[exit.substr(0, exit.find(" at "))] =
            seconds_in(exit, std::regex(R"( at ([0-9.]+) s:)"), 1);
    }
    EXPECT_EQ(exits.size(), 5u);
    struct Arrival {
        std::string child;
        double at;
    };
    std::vector<Arrival> arrivals;
    const std::regex arrow(
        R"(SIGCHLD: (child \d) ended at ([0-9.]+) s and reaches parent at ([0-9.]+) s)");
    for (const std::string &title : titles(svg, "sigchld")) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(title, match, arrow)) << title;
        EXPECT_LE(std::stod(match[2]), std::stod(match[3])) << title;
        arrivals.push_back(Arrival{match[1], std::stod(match[3])});
    }
    // Each interrupted call of the parent ends when a SIGCHLD arrives, from a child that had
    // already ended.
    const std::vector<std::string> interrupted = titles(svg, "interrupted");
    EXPECT_GE(interrupted.size(), 1u) << svg;
    for (const std::string &call : interrupted) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(call.starts_with("parent from "));
        double end = seconds_in(call, std::regex(R"( to ([0-9.]+) s:)"), 1);
        auto cause = std::find_if(arrivals.begin(), arrivals.end(),
                                  [end](const Arrival &arrival) { return arrival.at >= end; });
        ASSERT_NE(cause, arrivals.end()) << "no SIGCHLD after the interruption";
        EXPECT_LE(exits[cause->child], end) << cause->child << " ended after the interruption";
    }
    // The picture tools' absence is the committed pictures' test to report.
    if (support::picture_tools_installed()) {
        const ScratchDir dir;
        support::write_file(dir / "poll.svg", svg);
        support::expect_picture_renders(dir / "poll.svg");
    }
}

} // namespace
