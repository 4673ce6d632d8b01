// The exercises: each one starts from a new folder, its check fails on the program as built with
// the hint of each failing case, and passes on its solution, which builds warning-free and passes
// every case of its program that the exercise does not say it alters. Each exercise's files are
// whole, and the exercise tool refuses what it cannot do.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::run_program;
using support::RunOptions;
using support::RunResult;
using support::ScratchDir;

// A copy's first build and the grading of every case of its program, twice.
constexpr auto RUN_LIMIT = std::chrono::seconds(280);

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The value of the header field "# NAME: value" of a case or an exercise, or "".
std::string field(const fs::path &file, const std::string &name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line) && line.starts_with("#")) {
        if (line.starts_with("# " + name + ": ")) {
            return line.substr(name.size() + 4);
        }
    }
    return "";
}

std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> found;
    for (std::string word; in >> word;) {
        found.push_back(word);
    }
    return found;
}

struct Case {
    std::string id;
    std::string name; // its "# case:" sentence, as grade prints it
    std::string hint;
};

struct Exercise {
    std::string name;
    fs::path file; // FOLDER/exercises/NAME.exercise
    std::vector<Case> cases;
};

void PrintTo(const Exercise &exercise, std::ostream *out)
{
    *out << exercise.name;
}

// The program folders of the source tree, where the exercises are.
std::vector<fs::path> folders()
{
    std::vector<fs::path> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(DEMO_SOURCE_DIR)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && !name.starts_with("build") && name != "tests") {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Every exercise of the source tree, with the cases that name it.
std::vector<Exercise> exercises()
{
    std::vector<Exercise> found;
    std::map<std::string, std::vector<Case>> cases;
    for (const fs::path &folder : folders()) {
        if (!fs::is_directory(folder / "exercises")) {
            continue;
        }
        for (const fs::directory_entry &file : fs::directory_iterator(folder / "exercises")) {
            if (file.path().extension() == ".exercise") {
                found.push_back({file.path().stem().string(), file.path(), {}});
            } else if (file.path().extension() == ".sh") {
                cases[field(file.path(), "exercise")].push_back({file.path().stem().string(),
                                                                 field(file.path(), "case"),
                                                                 field(file.path(), "hint")});
            }
        }
    }
    for (Exercise &exercise : found) {
        exercise.cases = cases[exercise.name];
        std::sort(exercise.cases.begin(), exercise.cases.end(),
                  [](const Case &a, const Case &b) { return a.id < b.id; });
    }
    std::sort(found.begin(), found.end(),
              [](const Exercise &a, const Exercise &b) { return a.name < b.name; });
    return found;
}

// The result of each case line of grade's output ("FAIL    0.2 s  NAME"), by the case's name, and
// the line under each.
struct Graded {
    std::map<std::string, std::string> results;
    std::map<std::string, std::string> line_under;
};

Graded graded(const std::string &out)
{
    static const std::regex case_line(R"(^(OK|FAIL|SKIP) +[0-9]+\.[0-9] s  (.*)$)");
    Graded found;
    const std::vector<std::string> lines = support::split_lines(out);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (std::regex_match(lines[i], match, case_line)) {
            found.results[match[2]] = match[1];
            found.line_under[match[2]] = i + 1 < lines.size() ? lines[i + 1] : "";
        }
    }
    return found;
}

RunOptions options_in(const fs::path &dir, std::vector<std::string> args)
{
    RunOptions options;
    options.args = std::move(args);
    options.work_dir = dir;
    options.timeout = RUN_LIMIT;
    return options;
}

// The skipped cases of a grading, each with the reason under it; they must be for what this
// machine lacks.
std::string skips_of(const Graded &result)
{
    std::string skips;
    for (const auto &[name, verdict] : result.results) {
        if (verdict == "SKIP") {
            EXPECT_TRUE(
                result.line_under.at(name).starts_with("      skipped: this machine lacks "))
                << name << "\n"
                << result.line_under.at(name);
            skips += name + ": " + result.line_under.at(name) + "\n";
        }
    }
    return skips;
}

class Exercises : public testing::TestWithParam<Exercise> {};

// Started in a new folder, the copy builds; the exercise's own cases fail on it, at least one, each
// failure with its hint; with the solution applied it builds again warning-free with one command,
// and every case of its program but those the exercise alters passes.
TEST_P(Exercises, FailAsBuiltAndPassOnTheirSolution)
{
    const Exercise &exercise = GetParam();
    ASSERT_FALSE(exercise.cases.empty()) << exercise.name << " has no case";
    const ScratchDir room;
    const ScratchDir tmp;
    const RunResult started =
        run_program(support::program_path("exercise"),
                    options_in(room.path(), {"start", exercise.name, "copy"}));
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    EXPECT_TRUE(contains(started.out, "Check it:                    grade --exercise " +
                                          exercise.name + " --bin copy/bin\n"))
        << started.out;

    std::vector<std::string> args = {"--exercise", exercise.name, "--bin", "copy/bin"};
    for (const Case &check : exercise.cases) {
        args.push_back(check.id);
    }
    RunOptions grading = options_in(room.path(), args);
    grading.env = {{"TMPDIR", tmp.path().string()}};
    const RunResult as_built = run_program(support::program_path("grade"), grading);
    ASSERT_FALSE(as_built.timed_out);
    EXPECT_EQ(as_built.status, 1) << as_built.out << as_built.err;
    const Graded before = graded(as_built.out);
    EXPECT_EQ(before.results.size(), exercise.cases.size()) << as_built.out;
    int failed = 0;
    for (const Case &check : exercise.cases) {
        SCOPED_TRACE(check.id);
        ASSERT_NE(check.hint, "");
        if (before.results.count(check.name) != 0 && before.results.at(check.name) == "FAIL") {
            ++failed;
            EXPECT_EQ(before.line_under.at(check.name), "      hint: " + check.hint);
        }
    }
    const std::string skips_before = skips_of(before);
    if (!skips_before.empty()) {
        support::skip_or_fail_in_ci(skips_before);
        return;
    }
    EXPECT_GT(failed, 0) << exercise.name << " is done already in the program as built";

    RunOptions apply = options_in(room / "copy", {"-c", "git init -q && git apply \"$0\""});
    apply.args.push_back((exercise.file.parent_path() / (exercise.name + ".patch")).string());
    const RunResult applied = run_program("/bin/bash", apply);
    ASSERT_EQ(applied.status, 0) << applied.err;
    const RunResult rebuilt =
        run_program(CMAKE_COMMAND, options_in(room.path(), {"--build", "copy/build"}));
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.out << rebuilt.err;
    EXPECT_FALSE(contains(rebuilt.out + rebuilt.err, "warning:")) << rebuilt.out << rebuilt.err;

    grading.args = {"--exercise", exercise.name, "--bin", "copy/bin"};
    const RunResult solved = run_program(support::program_path("grade"), grading);
    ASSERT_FALSE(solved.timed_out);
    EXPECT_EQ(solved.status, 0) << solved.out << solved.err;
    const Graded after = graded(solved.out);
    for (const Case &check : exercise.cases) {
        EXPECT_EQ(after.results.count(check.name), 1U) << check.id << " was not run";
    }
    for (const auto &[name, verdict] : after.results) {
        EXPECT_TRUE(verdict == "OK" || verdict == "SKIP") << name << ": " << verdict;
    }
    const std::string skips = skips_of(after);
    if (!skips.empty()) {
        support::skip_or_fail_in_ci(skips);
    }
}

// Each exercise says what to change, names its program and sources, which exist, alters only cases
// of its program that there are, and has a solution that touches its sources alone; each of its
// cases checks its program and says its sentence and its hint.
TEST_P(Exercises, AreWhole)
{
    const Exercise &exercise = GetParam();
    const fs::path root(DEMO_SOURCE_DIR);
    const std::string program = field(exercise.file, "program");
    EXPECT_NE(field(exercise.file, "change"), "");
    EXPECT_TRUE(exercise.name.starts_with(program + "-")) << program;
    const std::vector<std::string> sources = words(field(exercise.file, "sources"));
    EXPECT_NE(std::find(sources.begin(), sources.end(),
                        exercise.file.parent_path().parent_path().filename().string() + "/" +
                            program + ".cpp"),
              sources.end())
        << "the sources lack the main of " << program;
    for (const std::string &source : sources) {
        EXPECT_TRUE(fs::is_regular_file(root / source)) << source;
    }
    for (const std::string &altered : words(field(exercise.file, "alters"))) {
        bool found = false;
        for (const fs::path &folder : folders()) {
            for (const char *kind : {"grade", "what-if"}) {
                const fs::path file = folder / kind / (altered + ".sh");
                found =
                    found || (fs::is_regular_file(file) &&
                              contains(" " + field(file, "program") + " ", " " + program + " "));
            }
        }
        EXPECT_TRUE(found) << altered << " is no case of " << program;
    }
    for (const Case &check : exercise.cases) {
        const fs::path file = exercise.file.parent_path() / (check.id + ".sh");
        EXPECT_EQ(field(file, "program"), program) << check.id;
        EXPECT_NE(check.name, "") << check.id;
        EXPECT_NE(check.hint, "") << check.id;
    }

    RunOptions numstat = options_in(root, {"apply", "--numstat"});
    numstat.args.push_back((exercise.file.parent_path() / (exercise.name + ".patch")).string());
    const RunResult touched = run_program(support::find_on_path("git"), numstat);
    ASSERT_EQ(touched.status, 0) << touched.err;
    ASSERT_NE(touched.out, "");
    for (const std::string &line : support::split_lines(touched.out)) {
        const std::string path = line.substr(line.rfind('\t') + 1);
        EXPECT_NE(std::find(sources.begin(), sources.end(), path), sources.end())
            << "the solution touches " << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Exercise, Exercises, testing::ValuesIn(exercises()),
                         [](const testing::TestParamInfo<Exercise> &param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Every case beside the exercises names one of them.
TEST(ExerciseCases, EachNamesAnExercise)
{
    std::vector<std::string> names;
    for (const Exercise &exercise : exercises()) {
        names.push_back(exercise.name);
    }
    for (const fs::path &folder : folders()) {
        if (!fs::is_directory(folder / "exercises")) {
            continue;
        }
        for (const fs::directory_entry &file : fs::directory_iterator(folder / "exercises")) {
            if (file.path().extension() == ".sh") {
                EXPECT_NE(std::find(names.begin(), names.end(), field(file.path(), "exercise")),
                          names.end())
                    << file.path();
            }
        }
    }
}

// exercise --list gives each exercise and its program, one a line, in the order of their names.
TEST(ExerciseTool, ListsEachExerciseAndItsProgram)
{
    std::string expected;
    for (const Exercise &exercise : exercises()) {
        expected += exercise.name + "  " + field(exercise.file, "program") + "\n";
    }
    RunOptions options;
    options.args = {"--list"};
    const RunResult listed = run_program(support::program_path("exercise"), options);
    support::expect_end(listed, expected, 0);
}

// What exercise cannot do it refuses with status 2 and its reason, leaving a folder that holds
// something as it was; a copy that does not build ends with status 1 and the build's words.
TEST(ExerciseTool, RefusesWhatItCannotDo)
{
    const std::string some = exercises().at(0).name;
    struct Row {
        std::vector<std::string> args;
        std::string err; // the start of standard error
    };
    const std::vector<Row> rows = {
        {{}, "usage: exercise --list | start NAME DIR\n"},
        {{"start", some}, "usage: exercise --list | start NAME DIR\n"},
        {{"--list", "more"}, "usage: exercise --list | start NAME DIR\n"},
        {{"start", "no-such-exercise", "copy"},
         "exercise: no exercise no-such-exercise; exercise --list lists them\n"},
        {{"start", some, "taken"},
         "exercise: taken holds something already; start the exercise in a new folder\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        const ScratchDir room;
        fs::create_directories(room / "taken");
        room.write("taken/mine.cpp", "a change of one's own\n");
        const RunResult result =
            run_program(support::program_path("exercise"), options_in(room.path(), row.args));
        support::expect_end(result, "", 2, row.err);
        EXPECT_EQ(room.read("taken/mine.cpp"), "a change of one's own\n");
        EXPECT_FALSE(fs::exists(room / "copy"));
    }

    const ScratchDir room;
    RunOptions no_compiler = options_in(room.path(), {"start", some, "copy"});
    no_compiler.env = {{"CXX", "/bin/false"}};
    const RunResult result = run_program(support::program_path("exercise"), no_compiler);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "exercise: the copy in copy does not build (its words above)"))
        << result.err;
}

// grade refuses an exercise that there is not, as it refuses a program.
TEST(ExerciseTool, GradeRefusesAnUnknownExercise)
{
    const ScratchDir room;
    const RunResult result = run_program(
        support::program_path("grade"),
        options_in(room.path(), {"--exercise", "no-such-exercise", "--bin", room.path().string()}));
    support::expect_end(result, "", 2,
                        "grade: no exercise no-such-exercise; exercise --list lists them\n");
}

} // namespace
