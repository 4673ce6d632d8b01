// The comparison of two runs: what it writes alike of two traces of one command and what it keeps
// apart, where it says that they part and with which calls around it, its picture of the two, and
// two live runs of each of a few programs, traced, which it finds alike.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pictures.h"
#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::run_program;
using support::RunOptions;
using support::RunResult;
using support::ScratchDir;

// This is the whole output for two runs that compare alike, newline included, so a test for
// equality with it also shows that nothing else was printed.
constexpr const char *NO_DIFFERENCE =
    "No difference: the two runs make the same calls, process by process.\n";

// Writes both traces into dir and runs timeline --compare on them. The output and the error
// messages name the traces by path, so callers build their expected text from the same dir and the
// fixed names first.trace and second.trace. Both files are written on each call, so one folder
// serves for several comparisons, one after another.
RunResult compare(const ScratchDir &dir, const std::string &first, const std::string &second,
                  bool svg = false)
{
    dir.write("first.trace", first);
    dir.write("second.trace", second);
    RunOptions options;
    options.args = {"--compare", (dir / "first.trace").string(), (dir / "second.trace").string()};
    if (svg) {
        options.args.insert(options.args.begin() + 1, "--svg");
    }
    return run_program("timeline", options);
}

// The first line of the comparison that starts with `mark` ("- ", "+ "), without the mark and the
// lane's label; empty when there is none.
std::string first_changed(const std::string &text, const std::string &mark)
{
    for (const std::string &line : support::split_lines(text)) {
        if (line.starts_with(mark)) {
            std::smatch label;
            // The match holds positions in this string, not copies, so it has to be a variable
            // that lives until str() has copied the tail.
            std::string rest = line.substr(mark.size());
            // Takes off the label with the blanks that pad it, so a line for parent with close(4)
            // = 0 gives close(4) = 0. A comparison of one process each has no labels, and its line
            // is returned as it stands after the mark.
            return std::regex_search(rest, label, std::regex("^(parent|child \\d+) +"))
                       ? label.suffix().str()
                       : rest;
        }
    }
    return "";
}

// Each row is two traces of one command: alike, what varies from run to run written alike; or
// not, where a difference that the programs made must show, told by its first line of each run.
TEST(Compare, WritesAlikeWhatVariesFromRunToRunAndKeepsWhatTheProgramsDid)
{
    struct Case {
        const char *what;
        // Lines in the form of strace -ttt: the time, the call and its result, with the process ID
        // ahead of the time where a row has children.
        const char *first;
        const char *second;
        const char *only_first; // "" for traces that compare alike
        // Read only when only_first is not empty, so a row that differs must fill in only_first;
        // the rows that compare alike leave both empty.
        const char *only_second;
    };
    // The first five rows compare alike, the other seven differ. IDs are written by role: 101 and
    // 4301 are both the first child of their run, so both become child 0. An ID outside the trace
    // is numbered by its first appearance: with 7 seen first, 8 is pid 2, so a kill of 8 and a
    // kill of 7 differ. A long hexadecimal number becomes a placeholder, while 0x8001 stays, so
    // the two flags differ. Of a relative sleep, the time asked for counts and the time left does
    // not.
    const Case cases[] = {
        {"process IDs, as the lanes they name, and addresses",
         "100 1.0 clone(child_stack=NULL, flags=SIGCHLD, child_tidptr=0x7f0000000a10) = 101\n"
         "101 1.1 set_tid_address(0x7f0000000a10) = 101\n"
         "101 1.2 +++ exited with 0 +++\n"
         "100 1.3 wait4(101, [{WIFEXITED(s) && WEXITSTATUS(s) == 0}], 0, NULL) = 101\n"
         "100 1.4 kill(-100, SIGTERM) = 0\n",
         "300 2.0 clone(child_stack=NULL, flags=SIGCHLD, child_tidptr=0x7f2222220a10) = 4301\n"
         "4301 2.1 set_tid_address(0x7f2222220a10) = 4301\n"
         "4301 2.2 +++ exited with 0 +++\n"
         "300 2.3 wait4(4301, [{WIFEXITED(s) && WEXITSTATUS(s) == 0}], 0, NULL) = 4301\n"
         "300 2.4 kill(-300, SIGTERM) = 0\n",
         "", ""},
        {"the time read, and the time that a sleep or a wait had left",
         "1.0 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=2, tv_nsec=0}, {tv_sec=1, tv_nsec=12}) = "
         "? ERESTART_RESTARTBLOCK (Interrupted by signal)\n"
         "1.1 ppoll([{fd=3, events=POLLIN}], 1, {tv_sec=5, tv_nsec=0}, NULL, 8) = 1 ([{fd=3, "
         "revents=POLLIN}], left {tv_sec=4, tv_nsec=99})\n"
         "1.2 clock_gettime(CLOCK_MONOTONIC, {tv_sec=100, tv_nsec=5}) = 0\n"
         "1.3 time(NULL) = 1700000000\n"
         "1.4 clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, {tv_sec=101, tv_nsec=0}, NULL) = 0\n"
         "1.5 wait4(-1, NULL, 0, {ru_utime={tv_sec=0, tv_usec=10}, ru_stime={tv_sec=0, "
         "tv_usec=0}, ...}) = -1 ECHILD (No child processes)\n",
         "1.0 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=2, tv_nsec=0}, {tv_sec=0, tv_nsec=7}) = "
         "? ERESTART_RESTARTBLOCK (Interrupted by signal)\n"
         "1.1 ppoll([{fd=3, events=POLLIN}], 1, {tv_sec=5, tv_nsec=0}, NULL, 8) = 1 ([{fd=3, "
         "revents=POLLIN}], left {tv_sec=3, tv_nsec=1})\n"
         "1.2 clock_gettime(CLOCK_MONOTONIC, {tv_sec=200, tv_nsec=9}) = 0\n"
         "1.3 time(NULL) = 1800000000\n"
         "1.4 clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, {tv_sec=201, tv_nsec=0}, NULL) = 0\n"
         "1.5 wait4(-1, NULL, 0, {ru_utime={tv_sec=0, tv_usec=20}, ru_stime={tv_sec=0, "
         "tv_usec=1}, ...}) = -1 ECHILD (No child processes)\n",
         "", ""},
        {"the C library's random bytes",
         "1.0 getrandom(\"\\x7d\\x9e\\x07\\x49\\x44\\xce\\xdf\\x41\", 8, GRND_NONBLOCK) = 8\n",
         "1.0 getrandom(\"\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\", 8, GRND_NONBLOCK) = 8\n", "",
         ""},
        {"the folders of two builds, a path cut short, and the misses of a search of PATH",
         "1.0 execve(\"/b/bin/poll\", [\"/b/bin/poll\", \"hi\"], 0x7ffc00000000 /* 5 vars */) = "
         "0\n",
         "1.0 execve(\"/b/what-if/x/poll\", [\"poll\", \"hi\"], 0x7ffc00000000 /* 5 vars */) = -1 "
         "ENOENT (No such file or directory)\n"
         "1.1 execve(\"/b/what-if/x/build/bin/poll\", [\"/b/what-if/x/build/bin/poll\"..., "
         "\"hi\"], 0x7ffd00000000 /* 5 vars */) = 0\n",
         "", ""},
        {"a fork that a signal cut short and the kernel made again, and a handler that ran at "
         "another place",
         "100 1.0 clone(child_stack=NULL, flags=SIGCHLD) = 101\n"
         "100 1.1 clone(child_stack=NULL, flags=SIGCHLD) = 102\n"
         "100 1.2 --- SIGCHLD {si_signo=SIGCHLD, si_pid=101, si_utime=0, si_stime=0} ---\n"
         "100 1.3 wait4(-1, NULL, WNOHANG, NULL) = 101\n"
         "100 1.4 rt_sigreturn({mask=[]}) = 102\n"
         "100 1.5 close(4) = 0\n",
         "100 1.0 clone(child_stack=NULL, flags=SIGCHLD) = 101\n"
         "100 1.1 clone(child_stack=NULL, flags=SIGCHLD) = ? ERESTARTNOINTR (To be restarted)\n"
         "100 1.2 --- SIGCHLD {si_signo=SIGCHLD, si_pid=101, si_utime=3, si_stime=1} ---\n"
         "100 1.3 wait4(-1, NULL, WNOHANG, NULL) = 101\n"
         "100 1.4 rt_sigreturn({mask=[]}) = 56\n"
         "100 1.5 clone(child_stack=NULL, flags=SIGCHLD) = 102\n"
         "100 1.6 close(4) = 0\n",
         "", ""},
        {"another descriptor", "1.0 close(4) = 0\n", "1.0 close(5) = 0\n", "close(4) = 0",
         "close(5) = 0"},
        {"a short hexadecimal number, a flag and no address", "1.0 fcntl(5, F_GETFL) = 0x8001\n",
         "1.0 fcntl(5, F_GETFL) = 0x8002\n", "fcntl(5, F_GETFL) = 0x8001",
         "fcntl(5, F_GETFL) = 0x8002"},
        {"a sleep asked for longer",
         "1.0 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=1, tv_nsec=0}, 0x7ffd00000000) = 0\n",
         "1.0 clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=2, tv_nsec=0}, 0x7ffd00000000) = 0\n",
         "clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=1, tv_nsec=0}, <addr>) = 0",
         "clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=2, tv_nsec=0}, <addr>) = 0"},
        {"another child reaped first",
         "100 1.0 clone(child_stack=NULL, flags=SIGCHLD) = 101\n"
         "100 1.1 clone(child_stack=NULL, flags=SIGCHLD) = 102\n"
         "101 1.2 +++ exited with 0 +++\n102 1.3 +++ exited with 0 +++\n"
         "100 1.4 wait4(-1, NULL, 0, NULL) = 101\n",
         "100 1.0 clone(child_stack=NULL, flags=SIGCHLD) = 101\n"
         "100 1.1 clone(child_stack=NULL, flags=SIGCHLD) = 102\n"
         "101 1.2 +++ exited with 0 +++\n102 1.3 +++ exited with 0 +++\n"
         "100 1.4 wait4(-1, NULL, 0, NULL) = 102\n",
         "wait4(-1, NULL, 0, NULL) = <child 0>", "wait4(-1, NULL, 0, NULL) = <child 1>"},
        {"another process outside the trace",
         "1.0 getppid() = 7\n1.1 kill(7, SIGTERM) = 0\n1.2 kill(8, SIGTERM) = 0\n",
         "1.0 getppid() = 7\n1.1 kill(7, SIGTERM) = 0\n1.2 kill(7, SIGTERM) = 0\n",
         "kill(<pid 2>, SIGTERM) = 0", "kill(<pid 1>, SIGTERM) = 0"},
        {"another program executed",
         "1.0 execve(\"/b/bin/poll\", [\"poll\"], 0x7ffc00000000 /* 5 vars */) = 0\n",
         "1.0 execve(\"/b/bin/recordwatch\", [\"recordwatch\"], 0x7ffc00000000 /* 5 vars */) = 0\n",
         "execve(\".../poll\", [\"poll\"], <addr> /* 5 vars */) = 0",
         "execve(\".../recordwatch\", [\"recordwatch\"], <addr> /* 5 vars */) = 0"},
        {"a child's end told otherwise, in the handlers",
         "1.0 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED, si_status=0} ---\n"
         "1.1 rt_sigreturn({mask=[]}) = 0\n",
         "1.0 --- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_KILLED, si_status=SIGTERM} ---\n"
         "1.1 rt_sigreturn({mask=[]}) = 0\n",
         "--- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_EXITED, si_status=0} ---",
         "--- SIGCHLD {si_signo=SIGCHLD, si_code=CLD_KILLED, si_status=SIGTERM} ---"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        RunResult compared = compare(dir, c.first, c.second);
        // timeline ends with 0 whether or not it finds a difference, so only the output tells the
        // two apart. A failure here ends the whole test, as the checks below would read an output
        // that is not a comparison.
        ASSERT_EQ(compared.status, 0) << compared.err;
        if (std::string(c.only_first).empty()) {
            EXPECT_EQ(compared.out, NO_DIFFERENCE);
            continue;
        }
        // Only the first changed line of each run is checked. The expected text is in the
        // comparison's own writing, with addresses and children's IDs already replaced.
        EXPECT_EQ(first_changed(compared.out, "- "), c.only_first) << compared.out;
        EXPECT_EQ(first_changed(compared.out, "+ "), c.only_second) << compared.out;
    }
}

// A parent that closes its copy of a pipe's write end before it reads, and a variant that keeps
// it and so waits for ever: in the variant, the child's SIGCHLD comes at another place.
constexpr const char *CLOSES_WRITE_END =
    "100 1.000000 execve(\"/build/bin/poll\", [\"poll\", \"hi\"], 0x7ffc00000000 /* 5 vars */) = "
    "0\n"
    "100 1.000050 pipe2([3, 4], 0) = 0\n"
    "100 1.000100 clone(child_stack=NULL, flags=SIGCHLD, child_tidptr=0x7f0000000a10) = 101\n"
    "101 1.000200 close(3) = 0\n"
    "101 1.000300 write(4, \"hi\", 2) = 2\n"
    "101 1.000400 exit_group(0) = ?\n"
    "101 1.000500 +++ exited with 0 +++\n"
    "100 1.000600 close(4) = 0\n"
    "100 1.000700 read(3, \"hi\", 2) = 2\n"
    "100 1.000800 read(3, \"\", 2) = 0\n"
    "100 1.000900 --- SIGCHLD {si_signo=SIGCHLD, si_pid=101, si_utime=0, si_stime=0} ---\n"
    "100 1.001000 wait4(-1, NULL, WNOHANG, NULL) = 101\n"
    "100 1.001100 rt_sigreturn({mask=[]}) = 0\n"
    "100 1.001200 write(1, \"done\\n\", 5) = 5\n"
    "100 1.001300 exit_group(0) = ?\n"
    "100 1.001400 +++ exited with 0 +++\n";

// There is no close(4) here, so the parent still holds a write end, the second read never sees the
// end of the pipe, and it stays unfinished until the kill about two seconds later. The SIGCHLD
// lines stand before the first read, where the other trace has them after the second. IDs,
// addresses, the build folder, si_utime and the result of rt_sigreturn differ as well, and the
// comparison has to write those alike, or they would be told as differences too.
constexpr const char *KEEPS_WRITE_END =
    "200 5.000000 execve(\"/build/what-if/keeps/build/bin/poll\", [\"poll\", \"hi\"], "
    "0x7ffd11110000 /* 5 vars */) = 0\n"
    "200 5.000050 pipe2([3, 4], 0) = 0\n"
    "200 5.000100 clone(child_stack=NULL, flags=SIGCHLD, child_tidptr=0x7f1111111a10) = 201\n"
    "201 5.000200 close(3) = 0\n"
    "201 5.000300 write(4, \"hi\", 2) = 2\n"
    "201 5.000400 exit_group(0) = ?\n"
    "201 5.000500 +++ exited with 0 +++\n"
    "200 5.000550 --- SIGCHLD {si_signo=SIGCHLD, si_pid=201, si_utime=1, si_stime=0} ---\n"
    "200 5.000560 wait4(-1, NULL, WNOHANG, NULL) = 201\n"
    "200 5.000570 rt_sigreturn({mask=[]}) = 3\n"
    "200 5.000700 read(3, \"hi\", 2) = 2\n"
    "200 5.000800 read(3,  <unfinished ...>\n"
    "200 7.000000 +++ killed by SIGKILL +++\n";

// The whole text: the calls before the parting, its change, the calls after it up to three that
// the runs share; the lane that parts first first, and the handlers after the calls.
TEST(Compare, TellsWhereTheRunsPartWithTheCallsAroundIt)
{
    struct Case {
        const char *what;
        const char *first;
        const char *second;
        // Starts with the blank line that follows the heading; the heading is added in the loop
        // because it holds the folder's path.
        const char *told; // after the line that names the traces
    };
    // In the first row the child's calls and the parent's handler come out the same, so neither is
    // told, although the handler ran at another place. In the second, ten writes stand against one
    // exit: eight are printed and the other two are only counted. In the third, the first run has
    // a single process and its lines still carry the label parent, since the other run has a
    // child. The si_pid values 101 and 99 name no process of their own traces, so both are written
    // as pid 1.
    const Case cases[] = {
        {"a parent that closes its write end, and one that waits for ever", CLOSES_WRITE_END,
         KEEPS_WRITE_END,
         "\n"
         "The runs part first in parent (poll):\n"
         "  parent   execve(\".../poll\", [\"poll\", \"hi\"], <addr> /* 5 vars */) = 0\n"
         "  parent   pipe2([3, 4], 0) = 0\n"
         "  parent   clone(child_stack=NULL, flags=SIGCHLD, child_tidptr=<addr>) = <child 0>\n"
         "- parent   close(4) = 0\n"
         "  parent   read(3, \"hi\", 2) = 2\n"
         "- parent   read(3, \"\", 2) = 0\n"
         "- parent   write(1, \"done\\n\", 5) = 5\n"
         "- parent   exit_group(0) = ?\n"
         "- parent   +++ exited with 0 +++\n"
         "+ parent   read(3,  ...\n"
         "+ parent   +++ killed by SIGKILL +++\n"},
        {"one process each, named by its program, and a long change cut short",
         "1.0 execve(\"/b/slotstack\", [\"slotstack\"], 0x1 /* 0 vars */) = 0\n"
         "1.1 write(1, \"1\\n\", 2) = 2\n1.2 write(1, \"2\\n\", 2) = 2\n"
         "1.3 write(1, \"3\\n\", 2) = 2\n1.4 write(1, \"4\\n\", 2) = 2\n"
         "1.5 write(1, \"5\\n\", 2) = 2\n1.6 write(1, \"6\\n\", 2) = 2\n"
         "1.7 write(1, \"7\\n\", 2) = 2\n1.8 write(1, \"8\\n\", 2) = 2\n"
         "1.9 write(1, \"9\\n\", 2) = 2\n1.95 write(1, \"10\\n\", 3) = 3\n",
         "1.0 execve(\"/b/slotstack\", [\"slotstack\"], 0x1 /* 0 vars */) = 0\n"
         "1.1 exit_group(1) = ?\n",
         "\n"
         "The runs part first in slotstack:\n"
         "  execve(\".../slotstack\", [\"slotstack\"], 0x1 /* 0 vars */) = 0\n"
         "- write(1, \"1\\n\", 2) = 2\n- write(1, \"2\\n\", 2) = 2\n"
         "- write(1, \"3\\n\", 2) = 2\n- write(1, \"4\\n\", 2) = 2\n"
         "- write(1, \"5\\n\", 2) = 2\n- write(1, \"6\\n\", 2) = 2\n"
         "- write(1, \"7\\n\", 2) = 2\n- write(1, \"8\\n\", 2) = 2\n"
         "- ... 2 more\n"
         "+ exit_group(1) = ?\n"},
        {"a child that only one run forks, and handlers told after every lane's calls",
         "100 1.0 --- SIGCHLD {si_signo=SIGCHLD, si_pid=101} ---\n"
         "100 1.1 rt_sigreturn({mask=[]}) = 0\n"
         "100 1.2 close(3) = 0\n",
         "100 1.0 --- SIGCHLD {si_signo=SIGCHLD, si_pid=99} ---\n"
         "100 1.1 wait4(-1, NULL, WNOHANG, NULL) = 0\n"
         "100 1.2 rt_sigreturn({mask=[]}) = 0\n"
         "100 1.3 close(3) = 0\n"
         "100 1.4 clone(child_stack=NULL, flags=SIGCHLD) = 101\n"
         "101 1.5 +++ exited with 0 +++\n",
         "\n"
         "The runs part first in parent:\n"
         "  parent   close(3) = 0\n"
         "+ parent   clone(child_stack=NULL, flags=SIGCHLD) = <child 0>\n"
         "\n"
         "And in child 0, which only the second run has:\n"
         "+ child 0  +++ exited with 0 +++\n"
         "\n"
         "And in the signal handlers of parent:\n"
         "  parent   --- SIGCHLD {si_signo=SIGCHLD, si_pid=<pid 1>} ---\n"
         "+ parent   wait4(-1, NULL, WNOHANG, NULL) = 0\n"
         "  parent   rt_sigreturn({mask=[]}) = <result>\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir dir;
        const std::string heading = "Calls only in the first run, " +
                                    (dir / "first.trace").string() + ", are marked -; only in " +
                                    "the second, " + (dir / "second.trace").string() + ", +.\n";
        support::expect_end(compare(dir, c.first, c.second), heading + c.told, 0);
    }
    const ScratchDir dir;
    support::expect_end(compare(dir, CLOSES_WRITE_END, CLOSES_WRITE_END), NO_DIFFERENCE, 0);
    support::expect_end(compare(dir, CLOSES_WRITE_END, "1.0 close(3\n"), "", 1,
                        "timeline: " + (dir / "second.trace").string() +
                            ":1: a call without its result\n");
}

// The two runs one above the other, each ringed where it parts: in the lane of the parting, at
// the first call that differs.
TEST(Compare, DrawsTheTwoRunsWithTheirPartingMarked)
{
    const ScratchDir dir;
    RunResult drawn = compare(dir, CLOSES_WRITE_END, KEEPS_WRITE_END, true);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    std::vector<std::string> headings;
    // The attributes after the class are skipped and the text up to the next tag is captured, so
    // the list holds the words alone, in the order in which the picture writes them.
    const std::regex heading("<text class=\"heading\"[^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(drawn.out.begin(), drawn.out.end(), heading);
         it != std::sregex_iterator(); ++it) {
        headings.push_back((*it)[1]);
    }
    EXPECT_EQ(headings,
              (std::vector<std::string>{"first run: " + (dir / "first.trace").string(),
                                        "second run: " + (dir / "second.trace").string()}));
    std::vector<std::string> marks;
    const std::regex mark("<g class=\"marked\"><title>([^<]*)</title>");
    for (auto it = std::sregex_iterator(drawn.out.begin(), drawn.out.end(), mark);
         it != std::sregex_iterator(); ++it) {
        marks.push_back((*it)[1]);
    }
    // Times count from the start of each trace: the close at 1.000600 less 1.000000 gives 0.000600
    // s, the read at 5.000700 less 5.000000 gives 0.000700 s. The second run has no close(4), so
    // its mark is on the call that stands in its place, the first read. Its handler ran earlier,
    // at 5.000550, yet does not count as the parting. The quotes are entities because the title is
    // escaped for XML.
    EXPECT_EQ(marks, (std::vector<std::string>{
                         "parent at 0.000600 s: the runs first differ here, at close(4) = 0",
                         "parent at 0.000700 s: the runs first differ here, at read(3, "
                         "&quot;hi&quot;, 2) = 2"}));
    EXPECT_NE(drawn.out.find(">first difference: close</text>"), std::string::npos);
    EXPECT_NE(drawn.out.find(">where the two runs first differ</text>"), std::string::npos);
    // The checks above read the SVG as text and need no tools; rendering it is tried only where
    // the picture tools are present.
    if (support::have_picture_tools()) {
        support::write_file(dir / "both.svg", drawn.out);
        support::expect_picture_renders(dir / "both.svg");
    }
}

// Two runs of one program, traced, the second with -T's times: nothing that varies between them
// is left to tell apart.
TEST(Compare, FindsNoDifferenceBetweenTwoRunsOfAProgram)
{
    // The comparison keeps the bytes that a read returns, so a runtime that reads or writes
    // varying data on its own makes true differences that no rewriting removes. Both kinds of
    // build are therefore skipped before anything is run.
    if (support::sanitized_build()) {
        GTEST_SKIP() << "the sanitizers' runtime reads the process's memory map, whose addresses "
                        "differ from run to run in the bytes it reads";
    }
    if (support::coverage_build()) {
        GTEST_SKIP() << "gcov's runtime reads and writes each program's counts at its end, which "
                        "differ from run to run";
    }
    if (!support::have_strace()) {
        return;
    }
    const std::string strace = support::find_on_path("strace");
    struct Command {
        long clock; // for fixed-clock, or 0
        // The program's name, then its arguments. The name is turned into the built program's path
        // below, and the list must not be empty, since front() and begin() + 1 are taken from it.
        std::vector<std::string> words;
    };
    // proftable and chainlist draw from the clock, so both runs get the same fixed one; at the
    // real clock they could write different data. The other four run without fixed-clock.
    const Command commands[] = {
        {3163, {"proftable"}}, {2263, {"chainlist"}},     {0, {"nodestack"}},
        {0, {"slotstack"}},    {0, {"dirscan", "fruit"}}, {0, {"mapcopy", "source", "copy"}},
    };
    for (const Command &command : commands) {
        SCOPED_TRACE(testing::PrintToString(command.words));
        // Kept apart from the folders of the runs and declared outside their loop, as both traces
        // must still exist when they are compared.
        const ScratchDir traces;
        for (const char *run : {"first", "second"}) {
            // Each run starts in a new folder with the same contents. In a shared one the second
            // mapcopy would find the copy that the first had made, and its calls could differ.
            const ScratchDir dir;
            fs::create_directory(dir / "fruit");
            dir.write("fruit/apple", "");
            dir.write("fruit/pear", "");
            dir.write("source", std::string(100000, 'x'));
            RunOptions traced;
            traced.work_dir = dir.path();
            traced.args = {"-f", "-ttt", "-o", (traces / (std::string(run) + ".trace")).string()};
            if (std::string(run) == "second") {
                // -T appends to a call the time spent in it, such as 0.000012 in angle brackets.
                // With it in one trace alone, the comparison has to leave that time out.
                traced.args.push_back("-T");
            }
            // The order of the words matters: strace's own options come first, then fixed-clock
            // with its time, then the program and its arguments, as in fixed-clock 3163 proftable.
            if (command.clock != 0) {
                traced.args.push_back(support::program_path("fixed-clock"));
                traced.args.push_back(std::to_string(command.clock));
            }
            traced.args.push_back(support::program_path(command.words.front()));
            traced.args.insert(traced.args.end(), command.words.begin() + 1, command.words.end());
            RunResult ran = run_program(strace, traced);
            // strace ends with the status of the program it traced, so this checks the program
            // too: a run that failed the same way twice could otherwise pass as no difference.
            ASSERT_TRUE(ran.exited && ran.status == 0) << ran.err;
        }
        RunOptions options;
        options.args = {"--compare", (traces / "first.trace").string(),
                        (traces / "second.trace").string()};
        support::expect_end(run_program("timeline", options), NO_DIFFERENCE, 0);
    }
}

} // namespace
