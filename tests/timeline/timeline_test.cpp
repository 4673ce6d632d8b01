// The timeline drawer: what it draws of a small trace, the traces it refuses, the committed
// pictures (the two timelines drawn again from their committed traces, byte for byte, and every
// picture beside a guide rendered), and a live traced run of poll.
//
// The committed traces were recorded from the top of a build, with descriptors 3 and up closed:
//   FIXED_TIME=17 LD_PRELOAD=build/tests/support/libfixed_clock.so strace -f -ttt -q
//     -o pipe_watchers/timeline.trace -e trace=pipe,pipe2,clone,clone3,fork,write,clock_nanosleep,
//     poll,read,wait4,openat,close -e signal=SIGCHLD build/bin/poll hi
// and sockserve under `strace -f -ttt -q -e trace=socket,bind,listen,accept,accept4,clone,clone3,
// fork,openat,read,sendto,close,fstat,newfstatat -e signal=none` with three connections, the second
// open while the third came and went, keeping only the fstat of index.html (dprintf's of
// descriptor 1 and the loader's would crowd the lanes).
#include <algorithm>
#include <filesystem>
#include <map>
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

constexpr const char *USAGE = "usage: timeline [--server] TRACE >PICTURE.svg\n";

RunResult draw(const std::vector<std::string> &args, RunOptions options = {})
{
    options.args = args;
    return run_program("timeline", options);
}

// The texts of the tooltips of the picture's elements of one class.
std::vector<std::string> titles(const std::string &svg, const std::string &kind)
{
    std::vector<std::string> found;
    const std::regex title("<g class=\"" + kind + "\"><title>([^<]*)</title>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), title);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

std::vector<std::string> lanes(const std::string &svg)
{
    std::vector<std::string> found;
    const std::regex label("<g class=\"lane\"><text [^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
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

    RunResult server = draw({"--server", (dir / "small.trace").string()});
    EXPECT_EQ(lanes(server.out), (std::vector<std::string>{"listener", "connection 1"}));
    EXPECT_EQ(draw({(dir / "small.trace").string()}).out, svg) << "the same trace, the same bytes";
}

TEST(Timeline, RefusesATraceItCannotReadNamingTheLine)
{
    struct Case {
        const char *trace;
        int line;
        const char *why;
    };
    const Case cases[] = {
        {"close(3) = 0\n", 1, "no time in seconds (strace -ttt) at the start of the line"},
        {"100 1.000000 close(3) = 0\n100 noon close(4) = 0\n", 2,
         "no time in seconds (strace -ttt) at the start of the line"},
        {"100 1.000000 hello world\n", 1, "not a call, a signal or a process's end"},
        {"100 1.000000 close(3\n", 1, "a call without its result"},
        {"100 1.000000 close(3) = 0\n100 1.000001 <... read resumed>) = 1\n", 2,
         "a resumed call that this process did not leave unfinished"},
        {"100 1.000000 read(3,  <unfinished ...>\n100 1.000001 <... read resumed>\n", 2,
         "a resumed call without its result"},
        {"100 1.000000 read(3,  <unfinished ...>\n100 1.000001 poll(4 <unfinished ...>\n", 2,
         "a second unfinished call of one process"},
        {"100 1.000000 close(3) = 0\n1.000001 close(4) = 0\n", 2,
         "some lines start with a process ID and some do not"},
        {"100 1.000000 --- SIGCHLD {si_signo=SIGCHLD\n", 1, "a signal's line ends in \" ---\""},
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
        {}, {"--server"}, {"a.trace", "b.trace"}, {"--wide", "a.trace"}};
    for (const std::vector<std::string> &args : usage_errors) {
        SCOPED_TRACE(testing::PrintToString(args));
        support::expect_end(draw(args), "", 2, USAGE);
    }
}

TEST(Timeline, DrawsEachCommittedTraceAsItsCommittedPicture)
{
    struct Case {
        const char *folder;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"pipe_watchers", {}}, {"request_server", {"--server"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = fs::path(SOURCE_DIR) / c.folder;
        std::vector<std::string> args = c.options;
        args.push_back((folder / "timeline.trace").string());
        RunResult drawn = draw(args);
        EXPECT_EQ(drawn.err, "");
        EXPECT_EQ(drawn.status, 0);
        EXPECT_TRUE(drawn.out == support::read_file(folder / "timeline.svg"))
            << "draw it again: build/bin/timeline " << (c.options.empty() ? "" : "--server ")
            << c.folder << "/timeline.trace >" << c.folder << "/timeline.svg";
    }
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
    if (!support::find_on_path("rsvg-convert").empty() &&
        !support::find_on_path("xmllint").empty()) {
        const ScratchDir dir;
        support::write_file(dir / "poll.svg", svg);
        support::expect_picture_renders(dir / "poll.svg");
    }
}

} // namespace
