// The sample runs in the programs' guides: each guide's samples are run in order in one folder, as
// a learner types them, and each output is compared with the guide's own text, so that a guide
// whose sample drifts from its program, or leans on a file that an earlier sample left, fails. The
// notation for the parts of a sample that change from run to run is in tests/README.md. The checks
// themselves are tried on faulty_guide.md, whose samples are wrong on purpose.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "guide_notation.h"
#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::BackgroundProcess;
using support::Lines;
using support::Order;
using support::run_program;
using support::RunOptions;
using support::RunResult;
using support::Sample;
using support::ScratchDir;
using support::split_lines;
using support::Step;

constexpr const char *SHELL = "/bin/bash";
constexpr std::string_view ELLIPSIS = "...";
constexpr std::string_view KILL_JOB = "kill %1";
// An experiment's sample ("what-if NAME", not an option such as --list) builds a variant of its
// program: the what-if tests check those.
constexpr std::string_view EXPERIMENT = "what-if ";
// How long a job in the background may take to print the lines shown, and a command to end.
constexpr auto OUTPUT_LIMIT = std::chrono::seconds(10);
constexpr auto COMMAND_LIMIT = std::chrono::seconds(10);

// What the checks find wrong in a guide: a line of it, from 1, and what is wrong there.
struct Finding {
    int line;
    std::string what;
    bool operator==(const Finding &) const = default;
};

void PrintTo(const Finding &finding, std::ostream *out)
{
    *out << "line " << finding.line << ": " << finding.what;
}

using Findings = std::vector<Finding>;

// A guide is read from a scratch folder with the programs on PATH: a path inside the clone, or a
// preload set by hand, would tie a sample or an instruction to the top of the clone.
void find_clone_paths(const std::string &guide, Findings &findings)
{
    static const std::regex clone_path(R"((^|[\s`'"(=:/])build(-[a-z0-9]+)?/|LD_PRELOAD)");
    Lines lines = split_lines(guide);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::regex_search(lines[i], clone_path)) {
            findings.push_back({static_cast<int>(i) + 1,
                                "names a path inside the clone or LD_PRELOAD: " + lines[i]});
        }
    }
}

// The tools that a sample may need and a machine may lack, each with a command that shows it works
// (strace also needs the right to trace, which a container may withhold).
struct OptionalTool {
    const char *name;
    std::regex used;
    std::vector<std::string> trial;
};

const std::vector<OptionalTool> &optional_tools()
{
    static const std::vector<OptionalTool> tools = {
        {"strace", std::regex(R"((^|[\s;&|(])strace\s)"), {"-f", "-o", "/dev/null", "true"}},
    };
    return tools;
}

bool is_experiment(const Sample &sample)
{
    return std::any_of(sample.steps.begin(), sample.steps.end(), [](const Step &step) {
        return step.command.starts_with(EXPERIMENT) &&
               !step.command.substr(EXPERIMENT.size()).starts_with("-");
    });
}

// The optional tool that the sample needs and this machine cannot run, if any.
std::optional<std::string> missing_tool(const Sample &sample)
{
    static std::map<std::string, bool> works;
    for (const OptionalTool &tool : optional_tools()) {
        bool used = std::any_of(sample.steps.begin(), sample.steps.end(), [&](const Step &step) {
            return std::regex_search(step.command, tool.used);
        });
        if (!used) {
            continue;
        }
        if (works.find(tool.name) == works.end()) {
            std::string path = support::find_on_path(tool.name);
            RunOptions trial;
            trial.args = tool.trial;
            works[tool.name] = !path.empty() && run_program(path, trial).status == 0;
        }
        if (!works[tool.name]) {
            return tool.name;
        }
    }
    return std::nullopt;
}

// Every path below the source folder, the build folders and git's own left out.
std::vector<fs::path> source_tree()
{
    std::vector<fs::path> paths;
    const fs::path root(DEMO_SOURCE_DIR);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string name = it->path().filename().string();
        if (it.depth() == 0 && (name.starts_with("build") || name == ".git")) {
            it.disable_recursion_pending();
            continue;
        }
        paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Placeholders: "<name>", lower-case letters, stands for one or more characters of a line.
using Captures = std::map<std::string, std::string>;

std::optional<std::string_view> placeholder_at(std::string_view pattern)
{
    if (pattern.empty() || pattern[0] != '<') {
        return std::nullopt;
    }
    std::string_view::size_type end = 1;
    while (end < pattern.size() && pattern[end] >= 'a' && pattern[end] <= 'z') {
        ++end;
    }
    if (end == 1 || end == pattern.size() || pattern[end] != '>') {
        return std::nullopt;
    }
    return pattern.substr(0, end + 1);
}

bool line_matches(std::string_view pattern, std::string_view line, Captures *captures)
{
    if (pattern.empty()) {
        return line.empty();
    }
    if (std::optional<std::string_view> name = placeholder_at(pattern)) {
        std::string_view rest = pattern.substr(name->size());
        for (std::string_view::size_type length = 1; length <= line.size(); ++length) {
            if (line_matches(rest, line.substr(length), captures)) {
                if (captures != nullptr) {
                    (*captures)[std::string(*name)] = std::string(line.substr(0, length));
                }
                return true;
            }
        }
        return false;
    }
    return !line.empty() && line[0] == pattern[0] &&
           line_matches(pattern.substr(1), line.substr(1), captures);
}

// The shown lines against one program's lines in order; "..." stands for any lines, none included.
bool in_order(const Lines &shown, std::size_t i, const Lines &lines, std::size_t j,
              Captures *captures)
{
    if (i == shown.size()) {
        return j == lines.size();
    }
    if (shown[i] == ELLIPSIS) {
        for (std::size_t skip = j; skip <= lines.size(); ++skip) {
            if (in_order(shown, i + 1, lines, skip, captures)) {
                return true;
            }
        }
        return false;
    }
    return j < lines.size() && line_matches(shown[i], lines[j], captures) &&
           in_order(shown, i + 1, lines, j + 1, captures);
}

// The shown lines against two programs' lines at once (a command, and a job in the background
// writing to the same terminal): each program's lines in their order, the two interleaved in any
// way.
bool interleaved(const Lines &shown, const Lines &first, const Lines &second, Captures *captures)
{
    // reachable[a][b]: the first a + b shown lines are a of `first` and b of `second`.
    std::vector<std::vector<bool>> reachable(first.size() + 1,
                                             std::vector<bool>(second.size() + 1, false));
    reachable[0][0] = true;
    for (std::size_t a = 0; a <= first.size(); ++a) {
        for (std::size_t b = 0; b <= second.size(); ++b) {
            std::size_t i = a + b;
            if (!reachable[a][b] || i == shown.size()) {
                continue;
            }
            if (a < first.size() && line_matches(shown[i], first[a], nullptr)) {
                reachable[a + 1][b] = true;
            }
            if (b < second.size() && line_matches(shown[i], second[b], nullptr)) {
                reachable[a][b + 1] = true;
            }
        }
    }
    if (shown.size() != first.size() + second.size() || !reachable[first.size()][second.size()]) {
        return false;
    }
    if (captures != nullptr) {
        // Only the job's own first lines can bind a name that a later command uses, and those come
        // alone.
        in_order(shown, 0, second, 0, first.empty() ? captures : nullptr);
    }
    return true;
}

// The watchers' lines that depend only on timing: a further pass of poll, an interruption, and a
// hang-up reported together with the data. Every run makes one pass at least, so the first
// "try poll:" stays; a further pass or an interrupted poll is left out with the blank line before
// it, an interrupted read is left out, and a hang-up with data is read as the data alone.
Lines without_timing(const Lines &lines)
{
    Lines kept;
    bool polled = false;
    for (const std::string &line : lines) {
        if (line == "Read interrupted, repeat.") {
            continue;
        }
        if (line == "Poll interrupted, repeat." || (line == "try poll:" && polled)) {
            if (!kept.empty() && kept.back().empty()) {
                kept.pop_back();
            }
            continue;
        }
        polled = polled || line == "try poll:";
        std::string plain = line;
        if (std::string::size_type at = plain.find("POLLIN POLLHUP "); at != std::string::npos) {
            plain.replace(at, 15, "POLLIN         ");
        }
        kept.push_back(plain);
    }
    return kept;
}

// The shown lines against the lines, in any order; "..." allows lines that are not shown. Lines
// without a placeholder are paired first, so that a placeholder cannot take a line shown as it is.
bool in_any_order(const Lines &shown, const Lines &lines)
{
    std::vector<bool> taken(lines.size(), false);
    bool more_allowed = false;
    Lines patterns;
    for (const std::string &line : shown) {
        if (line == ELLIPSIS) {
            more_allowed = true;
        } else if (line.find('<') == std::string::npos) {
            patterns.insert(patterns.begin(), line);
        } else {
            patterns.push_back(line);
        }
    }
    for (const std::string &pattern : patterns) {
        std::size_t j = 0;
        while (j < lines.size() && (taken[j] || !line_matches(pattern, lines[j], nullptr))) {
            ++j;
        }
        if (j == lines.size()) {
            return false;
        }
        taken[j] = true;
    }
    return more_allowed || std::all_of(taken.begin(), taken.end(), [](bool t) { return t; });
}

// What a step printed: the command's own lines and those of the job in the background meanwhile.
struct Printed {
    Lines command;
    Lines job;
};

bool agrees(const Step &step, const Lines &shown, const Printed &printed, Captures *captures)
{
    switch (step.order) {
    case Order::AS_SHOWN:
        if (printed.job.empty()) {
            return in_order(shown, 0, printed.command, 0, captures);
        }
        return interleaved(shown, printed.command, printed.job, captures);
    case Order::ANY:
    case Order::TIMING: {
        Lines all = printed.command;
        all.insert(all.end(), printed.job.begin(), printed.job.end());
        if (step.order == Order::TIMING) {
            return in_any_order(without_timing(shown), without_timing(all));
        }
        return in_any_order(shown, all);
    }
    }
    return false;
}

Lines without_line(const Lines &lines, std::size_t i)
{
    Lines rest = lines;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
    return rest;
}

// Whether the notation lets the step's shown line i be missing: "..." itself, a line that "..."
// could take in its place, or, where the timing varies, a line that is read as if it were not there
// (an interrupted read, the blank line of a further pass or of an interrupted poll).
bool may_come_and_go(const Step &step, std::size_t i)
{
    const Lines &shown = step.shown;
    auto is_ellipsis = [&](std::size_t k) { return k < shown.size() && shown[k] == ELLIPSIS; };
    if (is_ellipsis(i) || (i > 0 && is_ellipsis(i - 1)) || is_ellipsis(i + 1)) {
        return true;
    }
    if (step.order == Order::AS_SHOWN) {
        return false;
    }
    if (std::find(shown.begin(), shown.end(), ELLIPSIS) != shown.end()) {
        return true;
    }
    return step.order == Order::TIMING &&
           without_timing(without_line(shown, i)) == without_timing(shown);
}

std::string listing(const Lines &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        text += "    " + line + "\n";
    }
    return text;
}

// The command with every placeholder replaced by what it stood for in the lines before.
std::string with_values(const Step &step, const Captures &captures, Findings &findings)
{
    std::string result;
    std::string_view rest = step.command;
    while (!rest.empty()) {
        std::optional<std::string_view> name = placeholder_at(rest);
        if (!name) {
            result += rest[0];
            rest.remove_prefix(1);
            continue;
        }
        auto found = captures.find(std::string(*name));
        if (found == captures.end()) {
            findings.push_back(
                {step.line, std::string(*name) + " is used before any line shows its value"});
            result += *name;
        } else {
            result += found->second;
        }
        rest.remove_prefix(name->size());
    }
    return result;
}

// Options for a command of a sample: in the sample's folder, with the built programs first on PATH.
RunOptions options_for(const ScratchDir &dir, const std::vector<std::string> &args)
{
    RunOptions options;
    options.work_dir = dir.path();
    options.args = args;
    const char *path = std::getenv("PATH");
    std::string bin = fs::path(support::program_path("poll")).parent_path().string();
    options.env.emplace_back("PATH", bin + ":" + (path == nullptr ? "/usr/bin:/bin" : path));
    return options;
}

// The next `count` lines that the job writes beyond its first `used` characters, or as many as it
// has written within the output limit. A line counts once its line feed is out; anything else left
// over shows when the job is stopped.
Lines next_job_lines(BackgroundProcess &job, std::size_t &used, std::size_t count)
{
    auto enough = [&](const std::string &out) {
        std::string_view unread = std::string_view(out).substr(used);
        return static_cast<std::size_t>(std::count(unread.begin(), unread.end(), '\n')) >= count;
    };
    job.wait_for_output(enough, OUTPUT_LIMIT);
    Lines lines;
    while (lines.size() < count) {
        std::string::size_type end = job.out().find('\n', used);
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(job.out().substr(used, end - used));
        used = end + 1;
    }
    return lines;
}

// The step's shown lines against what it printed, and whether they hold it tightly: a change to
// any one shown line fails the comparison, and so does leaving out a line that the notation does
// not let come and go.
void compare(const Step &step, const Printed &printed, Captures &captures, Findings &findings)
{
    if (!agrees(step, step.shown, printed, &captures)) {
        Lines all = printed.command;
        all.insert(all.end(), printed.job.begin(), printed.job.end());
        findings.push_back({step.line, "the run differs from the guide\nthe guide shows:\n" +
                                           listing(step.shown) + "the run printed:\n" +
                                           listing(all)});
        return;
    }
    for (std::size_t i = 0; i < step.shown.size(); ++i) {
        int line = step.line + 1 + static_cast<int>(i);
        Lines changed = step.shown;
        changed[i] += "~";
        if (agrees(step, changed, printed, nullptr)) {
            findings.push_back({line, "a change to this line would go unnoticed"});
        }
        if (!may_come_and_go(step, i) &&
            agrees(step, without_line(step.shown, i), printed, nullptr)) {
            findings.push_back({line, "leaving out this line would go unnoticed"});
        }
    }
}

// Runs the sample's steps in `dir`, as a learner types them, each command with bash, standard error
// with standard output.
void run_sample(const Sample &sample, const ScratchDir &dir, std::chrono::milliseconds limit,
                Findings &findings)
{
    Captures captures;
    std::unique_ptr<BackgroundProcess> job;
    std::size_t job_used = 0;
    for (const Step &step : sample.steps) {
        std::string command = with_values(step, captures, findings);
        Printed printed;
        if (step.background) {
            if (job) {
                findings.push_back({step.line, "a sample runs one job in the background at most"});
                return;
            }
            job = std::make_unique<BackgroundProcess>(
                SHELL, options_for(dir, {"-c", "exec " + command + " 2>&1"}));
            printed.job = next_job_lines(*job, job_used, step.shown.size());
        } else if (command == KILL_JOB) {
            if (!job) {
                findings.push_back({step.line, "no job to stop"});
                continue;
            }
            std::string rest = job->stop().out.substr(job_used);
            if (!rest.empty()) {
                findings.push_back(
                    {step.line, "the job printed lines not shown\n" + listing(split_lines(rest))});
            }
            job.reset();
        } else {
            RunOptions options = options_for(dir, {"-c", "{ " + command + "\n} 2>&1"});
            options.timeout = limit;
            RunResult result = run_program(SHELL, options);
            if (result.timed_out) {
                findings.push_back({step.line, "the command ran past the time limit"});
            } else if (result.signal != 0) {
                findings.push_back({step.line, "ended by signal " + std::to_string(result.signal)});
            }
            printed.command = split_lines(result.out);
            if (job) {
                std::size_t rest = step.shown.size() > printed.command.size()
                                       ? step.shown.size() - printed.command.size()
                                       : 0;
                printed.job = next_job_lines(*job, job_used, rest);
            }
        }
        compare(step, printed, captures, findings);
    }
    if (job) {
        findings.push_back(
            {sample.line, "the sample leaves its job running; end it with \"$ kill %1\""});
    }
}

// What is wrong with the guide and its samples, run in order in one fresh folder, each command
// within `limit`.
Findings check_guide(const std::string &guide, std::chrono::milliseconds limit)
{
    Findings findings;
    find_clone_paths(guide, findings);
    ScratchDir dir;
    for (const Sample &sample : support::samples_in(guide)) {
        if (sample.stray_line != 0) {
            findings.push_back(
                {sample.stray_line, "a sample must begin with its command, \"$ ...\""});
        }
        if (is_experiment(sample)) {
            continue;
        }
        if (std::optional<std::string> tool = missing_tool(sample)) {
            support::skip_or_fail_in_ci("the sample at line " + std::to_string(sample.line) +
                                        " needs " + *tool + ", which cannot run here");
            continue;
        }
        run_sample(sample, dir, limit, findings);
    }
    return findings;
}

class GuideSamples : public testing::TestWithParam<std::string> {};

TEST_P(GuideSamples, RunAsShown)
{
    fs::path guide_path = fs::path(DEMO_SOURCE_DIR) / GetParam() / "README.md";
    std::string guide = support::read_file(guide_path);
    ASSERT_FALSE(support::samples_in(guide).empty()) << guide_path << " shows no sample run";
    const std::vector<fs::path> tree_before = source_tree();

    for (const Finding &finding : check_guide(guide, COMMAND_LIMIT)) {
        ADD_FAILURE() << guide_path.string() << ":" << finding.line << ": " << finding.what;
    }
    std::vector<fs::path> tree_after = source_tree();
    std::vector<fs::path> left;
    std::set_difference(tree_after.begin(), tree_after.end(), tree_before.begin(),
                        tree_before.end(), std::back_inserter(left));
    EXPECT_EQ(left, std::vector<fs::path>{}) << "the samples left these in the source folder";
}

// The checks catch each fault of a guide made of faulty samples, at its line: a check that no real
// guide trips (a pattern loose enough to hide a dropped line, a job left running) would otherwise
// go untried.
TEST(GuideChecks, NameEachFaultOfAFaultyGuideAtItsLine)
{
    std::string guide =
        support::read_file(fs::path(DEMO_SOURCE_DIR) / "tests/reliability/faulty_guide.md");
    Findings found = check_guide(guide, std::chrono::seconds(3));
    for (Finding &finding : found) {
        finding.what = finding.what.substr(0, finding.what.find('\n'));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Finding &a, const Finding &b) { return a.line < b.line; });
    const std::string differs = "the run differs from the guide";
    const Findings expected = {
        {17, differs}, // a dropped line
        {23, differs}, // a line not printed
        {29, differs}, // lines out of order
        {35, differs}, // a wrong status
        {40, differs}, // a dropped line, in any order
        {42, differs}, // a dropped line, timing aside
        {49, "the job printed lines not shown"},
        {54, "leaving out this line would go unnoticed"},
        {61, "a change to this line would go unnoticed"},
        {65, "a sample must begin with its command, \"$ ...\""},
        {71, "<port> is used before any line shows its value"},
        {74,
         "names a path inside the clone or LD_PRELOAD: A path inside the clone: build/bin/poll."},
        {78, "the sample leaves its job running; end it with \"$ kill %1\""},
        {82, "no job to stop"},
        {87, "a sample runs one job in the background at most"},
        {91, "ended by signal 9"},
        {92, "the command ran past the time limit"},
    };
    EXPECT_EQ(found, expected);
}

// The folders whose README.md is a program's guide, as the build lists them.
std::vector<std::string> guides()
{
    return support::split_at_commas(DEMO_GUIDES);
}

INSTANTIATE_TEST_SUITE_P(Guides, GuideSamples, testing::ValuesIn(guides()),
                         [](const testing::TestParamInfo<std::string> &param) {
                             return param.param;
                         });

} // namespace
