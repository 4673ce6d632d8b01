// The grader: the project's own programs pass every case; each experiment's variant fails the case
// of its experiment, named as the hint; a learner's C programs with a fault or two are graded as
// expected. The engine's own behaviour (statuses, skips, time limits, the difference, the report
// and the JSON, and nothing written outside its scratch folders) is checked on a copy of the grader
// with cases of its own, tests/grade/cases/, on learners' programs that are a few lines of shell.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json.h"
#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::JsonValue;
using support::run_program;
using support::RunOptions;
using support::RunResult;
using support::ScratchDir;

// Every case of the project at once; or a variant's first build and its experiment, then its case.
constexpr auto GRADE_LIMIT = std::chrono::seconds(280);
const std::string BUILD_BIN_DIR = std::string(DEMO_BUILD_DIR) + "/bin";

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The result and the name of each case line of grade's output ("FAIL    0.2 s  NAME").
std::map<std::string, std::string> results_of(const std::string &out)
{
    static const std::regex case_line(R"(^(OK|FAIL|SKIP) +[0-9]+\.[0-9] s  (.*)$)");
    std::map<std::string, std::string> results;
    for (const std::string &line : support::split_lines(out)) {
        std::smatch match;
        if (std::regex_match(line, match, case_line)) {
            results[match[2]] = match[1];
        }
    }
    return results;
}

// The JSON report, which must be one: read, or the test fails.
JsonValue read_report(const fs::path &path)
{
    JsonValue report;
    std::string error;
    EXPECT_TRUE(support::parse_json(support::read_file(path), report, error))
        << path << ": " << error;
    return report;
}

// The report's shape: an object with the score, the most it could be and the tests, each with the
// fields a course's autograder reads; the score adds up.
void expect_report_shape(const JsonValue &report)
{
    ASSERT_EQ(report.kind, JsonValue::Kind::object);
    const JsonValue *score = report.member("score");
    const JsonValue *max_score = report.member("max_score");
    const JsonValue *tests = report.member("tests");
    ASSERT_TRUE(score != nullptr && max_score != nullptr && tests != nullptr);
    ASSERT_EQ(tests->kind, JsonValue::Kind::array);
    double points = 0;
    double most = 0;
    for (const JsonValue &test : tests->items) {
        for (const char *field : {"name", "score", "max_score", "status", "output"}) {
            ASSERT_NE(test.member(field), nullptr) << field;
        }
        EXPECT_TRUE(test.member("status")->string == "passed" ||
                    test.member("status")->string == "failed");
        points += test.member("score")->number;
        most += test.member("max_score")->number;
    }
    EXPECT_EQ(score->number, points);
    EXPECT_EQ(max_score->number, most);
}

// The test of the report named `name`.
const JsonValue *report_test(const JsonValue &report, const std::string &name)
{
    for (const JsonValue &test : report.member("tests")->items) {
        if (test.member("name")->string == name) {
            return &test;
        }
    }
    return nullptr;
}

std::string experiment_case(const std::string &programs, const std::string &name)
{
    const std::string verb = contains(programs, " and ") ? " keep" : " keeps";
    return programs + verb + " the guard that what-if " + name + " takes out";
}

// The folders of a run of grade: where it works and its TMPDIR, both empty to begin with.
struct Room {
    ScratchDir work;
    ScratchDir tmp;

    RunOptions options(std::vector<std::string> args) const
    {
        RunOptions options;
        options.args = std::move(args);
        options.work_dir = work.path();
        options.env = {{"TMPDIR", tmp.path().string()}};
        options.timeout = GRADE_LIMIT;
        return options;
    }
};

std::vector<std::string> entries_of(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The project's programs pass every case, skipped only for what this machine lacks, and a passing
// run leaves nothing behind, not even a report folder.
TEST(Grade, TheProjectsOwnProgramsPassEveryCase)
{
    const Room room;
    RunOptions options = room.options({"--bin", BUILD_BIN_DIR, "--json", "report.json"});
    RunResult result = run_program(support::program_path("grade"), options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
    const RunResult listed = run_program(support::program_path("grade"), room.options({"--list"}));
    const size_t cases = support::split_lines(listed.out).size();
    ASSERT_GT(cases, 0U);
    const std::vector<std::string> lines = support::split_lines(result.out);
    ASSERT_FALSE(lines.empty());
    std::string skips;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].starts_with("SKIP")) {
            EXPECT_TRUE(lines[i + 1].starts_with("      skipped: this machine lacks "))
                << lines[i] << "\n"
                << lines[i + 1];
            skips += lines[i + 1] + "\n";
        } else {
            EXPECT_TRUE(lines[i].starts_with("OK ") || lines[i].starts_with("      skipped: "))
                << lines[i];
        }
    }
    EXPECT_EQ(results_of(result.out).size(), cases);
    JsonValue report = read_report(room.work / "report.json");
    expect_report_shape(report);
    EXPECT_EQ(report.member("score")->number, report.member("max_score")->number);
    EXPECT_EQ(report.member("tests")->items.size(), cases);
    EXPECT_EQ(entries_of(room.work.path()), std::vector<std::string>{"report.json"});
    EXPECT_EQ(entries_of(room.tmp.path()), std::vector<std::string>{});
    if (!skips.empty()) {
        support::skip_or_fail_in_ci(skips);
    }
}

struct Experiment {
    std::string name;
    std::string programs; // as the case's name says them
    std::string what;
};

void PrintTo(const Experiment &experiment, std::ostream *out)
{
    *out << experiment.name;
}

RunOptions list_options()
{
    RunOptions options;
    options.args = {"--list"};
    return options;
}

// Every experiment that grade lists, with its programs and its what-if line from the runner's.
std::vector<Experiment> experiments()
{
    std::map<std::string, std::string> what;
    const RunResult listed = run_program(support::program_path("what-if"), list_options());
    static const std::regex what_if_line(R"(^(\S+)  \([^)]*\)  (.*)$)");
    for (const std::string &line : support::split_lines(listed.out)) {
        std::smatch match;
        if (std::regex_match(line, match, what_if_line)) {
            what[match[1]] = match[2];
        }
    }
    std::vector<Experiment> found;
    const RunResult cases = run_program(support::program_path("grade"), list_options());
    static const std::regex case_line(
        R"(^(\S+)  \([^)]*\)  (.*) keeps? the guard that what-if .*$)");
    for (const std::string &line : support::split_lines(cases.out)) {
        std::smatch match;
        if (std::regex_match(line, match, case_line)) {
            found.push_back({match[1], match[2], what[match[1]]});
        }
    }
    return found;
}

class Variants : public testing::TestWithParam<Experiment> {};

// what-if builds the variant (or finds it built), and grade, given the variant's programs, fails
// the case of that experiment with its what-if line and its name.
TEST_P(Variants, FailTheCaseOfTheirOwnExperimentNamedAsTheHint)
{
    const Experiment &experiment = GetParam();
    ASSERT_NE(experiment.what, "") << "what-if does not list " << experiment.name;
    RunOptions build;
    build.args = {experiment.name};
    build.timeout = GRADE_LIMIT;
    // Only the variant is wanted here, not the experiment's own runs, which its test checks.
    build.env = {{"WHAT_IF_TIME_LIMIT", "1"}};
    RunResult built = run_program(support::program_path("what-if"), build);
    if (built.status == 2 && built.err.starts_with("what-if: " + experiment.name + " needs ")) {
        support::skip_or_fail_in_ci(built.err.substr(0, built.err.find('\n')));
        return;
    }
    const fs::path variant_bin =
        fs::path(DEMO_BUILD_DIR) / "what-if" / experiment.name / "build" / "bin";
    ASSERT_TRUE(fs::is_directory(variant_bin)) << built.out << built.err;

    const Room room;
    RunResult result = run_program(
        support::program_path("grade"),
        room.options({"--bin", variant_bin.string(), "--json", "report.json", experiment.name}));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::string name = experiment_case(experiment.programs, experiment.name);
    const std::string hint =
        "behaves as if " + experiment.what + " (what-if " + experiment.name + " shows why)";
    EXPECT_EQ(results_of(result.out), (std::map<std::string, std::string>{{name, "FAIL"}}))
        << result.out;
    EXPECT_TRUE(contains(result.out, "\n      " + hint + "\n")) << result.out;
    JsonValue report = read_report(room.work / "report.json");
    expect_report_shape(report);
    const JsonValue *test = report_test(report, name);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->member("status")->string, "failed");
    EXPECT_TRUE(contains(test->member("output")->string, "what-if " + experiment.name));
}

INSTANTIATE_TEST_SUITE_P(Grade, Variants, testing::ValuesIn(experiments()),
                         [](const testing::TestParamInfo<Experiment> &param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A learner's stacks and lister in C, built with the tests: nodestack keeps every guard, slotstack
// and dirscan each miss one, which grade names.
TEST(Grade, ALearnersProgramsInCAreGradedAsTheirFaultsSay)
{
    if (support::find_on_path("valgrind").empty()) {
        support::skip_or_fail_in_ci(
            "valgrind is not installed; on Debian: apt-get install valgrind");
        return;
    }
    const Room room;
    RunResult result = run_program(support::program_path("grade"),
                                   room.options({"--bin", LEARNER_BIN_DIR, "--json", "report.json",
                                                 "nodestack", "slotstack", "dirscan"}));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    std::map<std::string, std::string> failed;
    for (const auto &[name, verdict] : results_of(result.out)) {
        if (verdict != "OK") {
            failed[name] = verdict;
        }
    }
    const std::string error_flag = experiment_case("slotstack", "slotstack-ignores-error-flag");
    const std::string entries = experiment_case("dirscan", "dirscan-keeps-entries");
    EXPECT_EQ(failed, (std::map<std::string, std::string>{{error_flag, "FAIL"}, {entries, "FAIL"}}))
        << result.out;
    EXPECT_TRUE(contains(result.out, "(what-if slotstack-ignores-error-flag shows why)\n"));
    EXPECT_TRUE(contains(result.out, "(what-if dirscan-keeps-entries shows why)\n"));
    EXPECT_TRUE(contains(result.out, "\n      +in use at exit: 144 bytes in 5 blocks\n"));
    JsonValue report = read_report(room.work / "report.json");
    expect_report_shape(report);
    EXPECT_EQ(report.member("max_score")->number - report.member("score")->number, 2);
}

// An installed copy grades with the programs installed beside it, from the cases it installed, in
// a prefix whose path holds a blank and an apostrophe.
TEST(Grade, AnInstalledCopyGradesAgainstTheProgramsBesideIt)
{
    const ScratchDir scratch;
    const fs::path prefix = scratch / "my prefix's";
    for (const char *component : {"programs", "learner_tools", "what_if", "grade"}) {
        RunOptions install;
        install.args = {"--install", DEMO_BUILD_DIR, "--component",
                        component,   "--prefix",     prefix.string()};
        RunResult installed = run_program(CMAKE_COMMAND, install);
        ASSERT_EQ(installed.status, 0) << component << ": " << installed.out << installed.err;
    }
    const Room room;
    RunResult result =
        run_program((prefix / "bin" / "grade").string(),
                    room.options({"--bin", (prefix / "bin").string(), "nodestack", "slotstack"}));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const std::map<std::string, std::string> results = results_of(result.out);
    EXPECT_FALSE(results.empty());
    for (const auto &[name, verdict] : results) {
        EXPECT_EQ(verdict, "OK") << name;
    }
}

// A copy of the grader beside cases of its own (tests/grade/cases/), graded against the build's
// programs; the learner's programs are shell scripts in a folder of the test's.
class Engine : public testing::Test {
  protected:
    void SetUp() override
    {
        fs::create_directories(tree_ / "tools");
        for (const char *file : {"grade", "bodies.bash", "exercises.bash"}) {
            fs::copy_file(fs::path(DEMO_SOURCE_DIR) / "tools" / file, tree_ / "tools" / file);
        }
        fs::copy(fs::path(DEMO_SOURCE_DIR) / "tests" / "grade" / "cases", tree_.path(),
                 fs::copy_options::recursive);
        fs::create_directory(room_.work / "mine");
    }

    // A learner's program: a shell script of that name in mine/, or in another folder.
    void write_program(const std::string &name, const std::string &script,
                       const std::string &folder = "mine") const
    {
        fs::create_directories(room_.work / folder);
        const fs::path path = room_.work / folder / name;
        support::write_file(path, "#!/bin/sh\n" + script);
        fs::permissions(path, fs::perms::owner_all);
    }

    RunOptions grade_options(std::vector<std::string> args) const
    {
        args.insert(args.begin(),
                    {(tree_ / "tools" / "grade").string(), "--build", DEMO_BUILD_DIR});
        RunOptions options = room_.options(args);
        // Where a learner may have put the project's programs: never found by a case.
        options.env.emplace_back("PATH", BUILD_BIN_DIR + ":" + getenv("PATH"));
        return options;
    }

    RunResult grade(std::vector<std::string> args) const
    {
        return run_program("/bin/bash", grade_options(std::move(args)));
    }

    ScratchDir tree_;
    Room room_;
};

constexpr const char *DEMONSTRATION = "printf 'Stack is Empty!-1\\n1\\n2\\n3\\n2\\n2\\n'\n";
const std::string DEMONSTRATION_CASE =
    "nodestack prints the six lines of its demonstration and ends with status 0";
const std::string ALONE_CASE =
    "the case runs in a new empty folder with its own program alone, never the project's others";
const std::string FULL_CASE = "nodestack prints a line that no nodestack prints";
const std::string BOTH_CASE = "nodestack and slotstack both end on a 2";
const std::string PEEK_CASE = experiment_case("nodestack", "nodestack-forgets-the-empty-peek");

TEST_F(Engine, ListsEachCaseByProgramThenBehaviourBeforeExperiments)
{
    support::expect_end(
        grade({"--list"}),
        "nodestack-and-slotstack-end-alike  (nodestack slotstack)  " + BOTH_CASE + "\n" +
            "nodestack-prints-a-line-of-no-nodestack  (nodestack)  " + FULL_CASE + "\n" +
            "nodestack-prints-its-demonstration  (nodestack)  " + DEMONSTRATION_CASE + "\n" +
            "nodestack-runs-alone-in-a-new-folder  (nodestack)  " + ALONE_CASE + "\n" +
            "nodestack-forgets-the-empty-peek  (nodestack)  " + PEEK_CASE + "\n",
        0);
}

// Each case in its own folder, its program alone, its folder shown as a placeholder on both sides;
// a case that the project's own program fails here is skipped and says so; a case of two programs
// is skipped when the other one was not asked for and is missing. Nothing is left behind.
TEST_F(Engine, PassesSkipsAndLeavesNothingBehind)
{
    write_program("nodestack", DEMONSTRATION);
    RunResult result = grade({"--bin", "mine", "nodestack", "--json", "report.json"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(results_of(result.out), (std::map<std::string, std::string>{
                                          {BOTH_CASE, "SKIP"},
                                          {FULL_CASE, "SKIP"},
                                          {DEMONSTRATION_CASE, "OK"},
                                          {ALONE_CASE, "OK"},
                                          {PEEK_CASE, "OK"},
                                      }))
        << result.out;
    EXPECT_TRUE(contains(result.out, "\n      skipped: it runs slotstack too, which mine lacks\n"));
    EXPECT_TRUE(contains(result.out,
                         "\n      skipped: the project's own nodestack prints otherwise "
                         "here:\n      --- expected\n"));
    EXPECT_TRUE(result.out.ends_with("\n3 passed, 0 failed, 2 skipped\n")) << result.out;
    JsonValue report = read_report(room_.work / "report.json");
    expect_report_shape(report);
    EXPECT_EQ(report.member("score")->number, 3);
    EXPECT_EQ(report.member("max_score")->number, 3);
    EXPECT_EQ(report_test(report, FULL_CASE)->member("max_score")->number, 0);
    EXPECT_EQ(entries_of(room_.work.path()), (std::vector<std::string>{"mine", "report.json"}));
    EXPECT_EQ(entries_of(room_.tmp.path()), std::vector<std::string>{});
}

// Under a failure: the hint of the experiment matched, the command that runs the case by hand, a
// short difference and the file that keeps the whole output, the only thing left behind.
TEST_F(Engine, AFailureShowsTheHintTheCommandTheDifferenceAndTheWholeOutput)
{
    write_program("nodestack", "printf -- '-1\\n1\\n2\\n3\\n2\\n2\\n'; echo oops >&2\n");
    RunResult result = grade({"--bin", "mine", "nodestack-prints-its-demonstration",
                              "nodestack-forgets-the-empty-peek", "--json", "report.json"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const std::vector<std::string> kept = entries_of(room_.tmp.path());
    ASSERT_EQ(kept.size(), 1U);
    const fs::path report_dir = room_.tmp / kept[0];
    EXPECT_EQ(entries_of(report_dir),
              (std::vector<std::string>{"nodestack-forgets-the-empty-peek.txt",
                                        "nodestack-prints-its-demonstration.txt"}));
    const std::regex time(R"( +[0-9]+\.[0-9] s  )");
    EXPECT_EQ(std::regex_replace(result.out, time, "  <time>  "),
              "FAIL  <time>  " + DEMONSTRATION_CASE + "\n" +
                  "      run by hand: grade --bin mine --run nodestack-prints-its-demonstration\n"
                  "      --- expected\n"
                  "      +++ yours\n"
                  "      @@ -1,3 +1,3 @@\n"
                  "      -Stack is Empty!-1\n"
                  "      +-1\n"
                  "       1\n"
                  "       2\n"
                  "      whole output: " +
                  (report_dir / "nodestack-prints-its-demonstration.txt").string() + "\n" +
                  "FAIL  <time>  " + PEEK_CASE + "\n" +
                  "      behaves as if peek on the empty stack prints no message (what-if "
                  "nodestack-forgets-the-empty-peek shows why)\n"
                  "      run by hand: grade --bin mine --run nodestack-forgets-the-empty-peek\n"
                  "      --- expected\n"
                  "      +++ yours\n"
                  "      @@ -1,2 +1,2 @@\n"
                  "      -Stack is Empty!-1\n"
                  "      +-1\n"
                  "       lines: 6\n"
                  "      whole output: " +
                  (report_dir / "nodestack-forgets-the-empty-peek.txt").string() + "\n" +
                  "The whole output of each failed case is in " + report_dir.string() + "\n" +
                  "0 passed, 2 failed, 0 skipped\n");
    const std::string whole =
        support::read_file(report_dir / "nodestack-prints-its-demonstration.txt");
    for (const char *part :
         {"\n== expected (the project's own nodestack printed it here, in ", "\n== yours, in ",
          "\n-1\n1\n2\n3\n2\n2\nstatus 0\n", "\n== standard error of your run\noops\n",
          "\n== the difference\n", " 2\n 2\n status 0\n"}) {
        EXPECT_TRUE(contains(whole, part)) << part << " is not in:\n" << whole;
    }
    JsonValue report = read_report(room_.work / "report.json");
    expect_report_shape(report);
    EXPECT_TRUE(contains(report_test(report, PEEK_CASE)->member("output")->string,
                         "what-if nodestack-forgets-the-empty-peek"));
    EXPECT_TRUE(contains(report_test(report, DEMONSTRATION_CASE)->member("output")->string,
                         " 3\n 2\n 2\n status 0"));

    // The command under a failure runs the body once on the learner's program, as the case did.
    support::expect_end(grade({"--bin", "mine", "--run", "nodestack-forgets-the-empty-peek"}),
                        "-1\nlines: 6\n", 0, "oops\n");
}

// A program that hangs, one that forks for ever, one that prints nothing: each fails its case,
// within its time limit, with no process of it left.
TEST_F(Engine, AProgramThatHangsForksForEverOrPrintsNothingFailsItsCase)
{
    struct Row {
        std::string script;
        std::string shown; // a line of what grade prints under the failure
    };
    const Row rows[] = {
        {"exec sleep 987654\n", "      stopped after "},
        // Each child in a process group of its own, as job control puts it, out of the time
        // limit's reach.
        {"exec bash -c 'set -m; while :; do sleep 987654 & sleep 0.05; done'\n",
         "      stopped after "},
        // Or in a session of its own.
        {"while :; do setsid sleep 987654 & sleep 0.05; done\n", "      stopped after "},
        {"exit 0\n", "      @@ -1,7 +1 @@\n"},
    };
    // All at once, each from a folder of its own, since each waits for its time limit.
    std::vector<std::unique_ptr<support::BackgroundProcess>> runs;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string folder = "mine-" + std::to_string(i);
        write_program("nodestack", rows[i].script, folder);
        runs.push_back(std::make_unique<support::BackgroundProcess>(
            "/bin/bash", grade_options({"--bin", folder, "nodestack-prints-its-demonstration"})));
    }
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].script);
        RunResult result = runs[i]->finish(GRADE_LIMIT);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, rows[i].shown)) << result.out;
        EXPECT_TRUE(result.out.ends_with("\n0 passed, 1 failed, 0 skipped\n")) << result.out;
    }
    for (const fs::directory_entry &process : fs::directory_iterator("/proc")) {
        // Other processes come and go meanwhile: one that is gone has nothing to read.
        std::ifstream command_line(process.path() / "cmdline");
        const std::string command((std::istreambuf_iterator<char>(command_line)),
                                  std::istreambuf_iterator<char>());
        EXPECT_FALSE(contains(command, "987654")) << process.path() << " is left running";
    }
}

// A program named, by itself or through a case, must be in DIR; of all ten, the cases of one that
// DIR lacks fail.
TEST_F(Engine, AMissingProgramIsAnErrorWhenNamedAndAFailureOtherwise)
{
    write_program("nodestack", DEMONSTRATION);
    for (const char *named : {"slotstack", "nodestack-and-slotstack-end-alike"}) {
        support::expect_end(grade({"--bin", "mine", named}), "", 2,
                            "grade: mine has no executable slotstack\n");
    }
    RunResult all = grade({"--bin", "mine"});
    EXPECT_EQ(all.status, 1) << all.out << all.err;
    EXPECT_EQ(results_of(all.out)[BOTH_CASE], "FAIL");
    EXPECT_TRUE(contains(all.out, "\n      mine has no executable slotstack\n")) << all.out;
}

TEST_F(Engine, RefusesAWrongCommandLineWithStatusTwo)
{
    write_program("nodestack", DEMONSTRATION);
    const std::string usage =
        "usage: grade [--build BUILD] --bin DIR [--json FILE] [PROGRAM|CASE...]\n"
        "       grade [--build BUILD] --exercise NAME --bin DIR [--json FILE] [CASE...]\n"
        "       grade [--build BUILD] [--exercise NAME] --bin DIR --run CASE\n"
        "       grade --list\n";
    const std::vector<std::string> usage_errors[] = {
        {},
        {"nodestack"},
        {"--bin"},
        {"--bin", "mine", "--frobnicate"},
        {"--list", "--bin", "mine"},
        {"--bin", "mine", "--run", "nodestack-prints-its-demonstration", "nodestack"},
    };
    for (const std::vector<std::string> &args : usage_errors) {
        support::expect_end(grade(args), "", 2, usage);
    }
    support::expect_end(grade({"--bin", "mine", "poll-grades-nothing"}), "", 2,
                        "grade: no program or case poll-grades-nothing; grade --list lists the "
                        "cases\n");
    support::expect_end(grade({"--bin", "missing"}), "", 2, "grade: no folder missing\n");
}

// Whatever a program prints, the report stays JSON: quotes, backslashes and control characters
// escaped, bytes that are not UTF-8 left out.
TEST_F(Engine, TheReportIsJsonWhateverTheProgramPrints)
{
    write_program("nodestack", "printf 'a\\tb \"q\" c\\\\d \\001\\033 \\377caf\\303\\251\\n'\n");
    RunResult result =
        grade({"--bin", "mine", "nodestack-prints-its-demonstration", "--json", "report.json"});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    JsonValue report = read_report(room_.work / "report.json");
    expect_report_shape(report);
    EXPECT_TRUE(contains(report_test(report, DEMONSTRATION_CASE)->member("output")->string,
                         "\n+a\tb \"q\" c\\d \x01\x1b caf\xc3\xa9\n"));
}

} // namespace
