// The what-if experiments: each one found beside its program is run by the runner as a learner runs
// it, both runs must print what its description says, and its program's guide must show that
// output exactly. The runner's own errors, its output and its reuse of a built variant are checked
// on a copy of the sources that holds only fake experiments.
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <filesystem>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guide_notation.h"
#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::run_program;
using support::RunOptions;
using support::RunResult;
using support::ScratchDir;

// A variant's first build, then two runs of up to 60 s each.
constexpr auto RUN_LIMIT = std::chrono::seconds(280);

struct Experiment {
    std::string name;
    fs::path folder; // of the program, where its guide is
};

void PrintTo(const Experiment &experiment, std::ostream *out)
{
    *out << experiment.name;
}

// Every experiment of the source tree, as the runner finds them: FOLDER/what-if/NAME.sh, the build
// folders' variants left out.
std::vector<Experiment> experiments()
{
    std::vector<Experiment> found;
    for (const fs::directory_entry &folder : fs::directory_iterator(DEMO_SOURCE_DIR)) {
        fs::path what_if = folder.path() / "what-if";
        if (folder.path().filename().string().starts_with("build") || !fs::is_directory(what_if)) {
            continue;
        }
        for (const fs::directory_entry &file : fs::directory_iterator(what_if)) {
            if (file.path().extension() == ".sh") {
                found.push_back({file.path().stem().string(), folder.path()});
            }
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Experiment &a, const Experiment &b) { return a.name < b.name; });
    return found;
}

// What the guide shows under "$ what-if NAME", a line feed after each line; empty when the guide
// has no such sample.
std::string guide_sample(const std::string &guide, const std::string &name)
{
    for (const support::Sample &sample : support::samples_in(guide)) {
        for (const support::Step &step : sample.steps) {
            if (step.command == "what-if " + name) {
                std::string shown;
                for (const std::string &line : step.shown) {
                    shown += line + "\n";
                }
                return shown;
            }
        }
    }
    return "";
}

// The paragraph just before the guide's sample "$ what-if NAME", its lines joined by blanks and
// its backticks left out; empty when the guide has no such sample.
std::string guide_lead(const std::string &guide, const std::string &name)
{
    const std::vector<std::string> lines = support::split_lines(guide);
    for (const support::Sample &sample : support::samples_in(guide)) {
        if (sample.steps.empty() || sample.steps.front().command != "what-if " + name) {
            continue;
        }
        // Counted from 0, the blank line before the block is sample.line - 2.
        int first = sample.line - 2;
        while (first > 0 && !lines[static_cast<size_t>(first) - 1].empty()) {
            --first;
        }
        std::string lead;
        for (int i = first; i < sample.line - 2; ++i) {
            lead += (lead.empty() ? "" : " ") + lines[static_cast<size_t>(i)];
        }
        std::erase(lead, '`');
        return lead;
    }
    return "";
}

// The runner refuses an experiment whose needs this machine does not meet with a message of this
// form.
bool needs_unmet(const RunResult &result, const std::string &name)
{
    return result.exited && result.status == 2 &&
           result.err.starts_with("what-if: " + name + " needs ");
}

// How many processes run under the name `name` (their argv[0]).
int processes_named(const std::string &name)
{
    int count = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string first;
        if (std::getline(cmdline, first, '\0') && first == name) {
            ++count;
        }
    }
    return count;
}

class Experiments : public testing::TestWithParam<Experiment> {};

// The patch applies (a stale one is named), the variant builds, both runs print what the
// experiment's header says, and the program's guide shows the whole output.
TEST_P(Experiments, RunAsDescribedAndAsTheGuideShows)
{
    const Experiment &experiment = GetParam();
    RunOptions options;
    options.args = {experiment.name};
    options.timeout = RUN_LIMIT;
    RunResult result = run_program(support::program_path("what-if"), options);
    if (needs_unmet(result, experiment.name)) {
        support::skip_or_fail_in_ci(result.err.substr(0, result.err.find('\n')));
        return;
    }
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    ASSERT_EQ(result.status, 0) << result.err;

    fs::path guide = experiment.folder / "README.md";
    std::string shown = guide_sample(support::read_file(guide), experiment.name);
    ASSERT_NE(shown, "") << guide << " shows no sample \"$ what-if " << experiment.name << "\"";
    EXPECT_EQ(shown, result.out) << "the sample in " << guide << " differs from the run";
}

// The guide gives the learner the reason that the header gives the runner, at the start of the
// paragraph before the sample: word for word, but that its first letter may be a capital and its
// final period a colon when the paragraph ends there.
TEST_P(Experiments, GuideLeadsWithTheReason)
{
    const Experiment &experiment = GetParam();
    const std::string header =
        support::read_file(experiment.folder / "what-if" / (experiment.name + ".sh"));
    const std::string field = "\n# reason: ";
    const auto at = header.find(field);
    ASSERT_NE(at, std::string::npos);
    const std::string reason =
        header.substr(at + field.size(), header.find('\n', at + 1) - at - field.size());
    const std::string lead =
        guide_lead(support::read_file(experiment.folder / "README.md"), experiment.name);
    auto uncapitalised = [](std::string text) {
        if (!text.empty()) {
            text[0] = static_cast<char>(tolower(static_cast<unsigned char>(text[0])));
        }
        return text;
    };
    std::string said = uncapitalised(lead.substr(0, reason.size()));
    if (said.size() == lead.size() && said.ends_with(':')) {
        said.back() = '.';
    }
    EXPECT_EQ(said, uncapitalised(reason)) << "the paragraph before \"$ what-if " << experiment.name
                                           << "\" in " << experiment.folder / "README.md"
                                           << ":\n"
                                           << lead;
}

// The lines of an experiment's outcome ("# guarded:" or "# variant:"), as its header lists them.
std::vector<std::string> outcome(const fs::path &script, const std::string &run)
{
    std::vector<std::string> lines;
    bool in_run = false;
    for (const std::string &line : support::split_lines(support::read_file(script))) {
        if (!line.starts_with("#")) {
            break;
        }
        if (line.starts_with("#   ")) {
            if (in_run) {
                lines.push_back(line.substr(4));
            }
        } else {
            in_run = line == "# " + run + ":";
        }
    }
    return lines;
}

// The question that the learner answers before the run: its choices are valid, and the right one
// is what the variant's description says it prints, "nothing changes" where it says so.
TEST_P(Experiments, AsksWhatTheVariantPrintsWithItsDescriptionTheRightAnswer)
{
    const Experiment &experiment = GetParam();
    const fs::path script = experiment.folder / "what-if" / (experiment.name + ".sh");
    RunOptions options;
    options.args = {"--answer", experiment.name};
    RunResult result = run_program(support::program_path("what-if"), options);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = support::split_lines(result.out);
    ASSERT_FALSE(lines.empty());
    const std::regex answer_line("answer: ([1-5])(, nothing changes)?");
    std::smatch answer;
    ASSERT_TRUE(std::regex_match(lines[0], answer, answer_line)) << result.out;

    std::vector<std::string> variant = outcome(script, "variant");
    if (variant.empty()) {
        EXPECT_TRUE(answer[2].matched) << result.out;
        EXPECT_NE(support::read_file(script).find("\n# variant: no difference\n"),
                  std::string::npos);
    } else {
        EXPECT_FALSE(answer[2].matched) << result.out;
        std::vector<std::string> shown(
            lines.begin() + 1, lines.begin() + 1 + std::min(variant.size(), lines.size() - 1));
        for (std::string &line : variant) {
            line = "   " + line;
        }
        EXPECT_EQ(shown, variant) << result.out;
    }
    // Each wrong choice says why it is wrong, numbered as the question numbers it.
    int wrong = 0;
    for (const std::string &line : lines) {
        wrong += line.starts_with("not ") ? 1 : 0;
    }
    EXPECT_GE(wrong, 2) << result.out;
    EXPECT_LE(wrong, 4) << result.out;
}

INSTANTIATE_TEST_SUITE_P(WhatIf, Experiments, testing::ValuesIn(experiments()),
                         [](const testing::TestParamInfo<Experiment> &param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Traced, the two runs part first at the call that the guard is about: the parent's close of its
// copies of the write ends, the handler's flags, the sync.
TEST(TracedExperiments, PartFirstAtTheCallOfTheGuard)
{
    if (!support::have_strace()) {
        return;
    }
    struct Case {
        std::string name;
        std::vector<std::string> programs;     // each with a comparison of its own, in this order
        std::vector<std::string> first_change; // its first lines, the same for each program
    };
    const Case cases[] = {
        {"poll-keeps-write-ends",
         {"poll", "recordwatch"},
         {R"(- parent +close\([0-9]+\) = 0)", R"(- parent +close\([0-9]+\) = 0)"}},
        {"poll-restarts-reads",
         {"poll", "recordwatch"},
         {R"(- parent +rt_sigaction\(SIGCHLD, \{.* sa_flags=SA_RESTORER, .*)",
          R"(\+ parent +rt_sigaction\(SIGCHLD, \{.* sa_flags=SA_RESTORER\|SA_RESTART, .*)"}},
        {"mapcopy-no-msync", {"mapcopy"}, {R"(- msync\(<addr>, [0-9]+, MS_SYNC\) = -1 ENOSPC .*)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.args = {"--trace", c.name};
        options.timeout = RUN_LIMIT;
        RunResult result = run_program(support::program_path("what-if"), options);
        if (needs_unmet(result, c.name)) {
            support::skip_or_fail_in_ci(result.err.substr(0, result.err.find('\n')));
            continue;
        }
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<std::string> lines = support::split_lines(result.out);
        auto at = lines.begin();
        for (const std::string &program : c.programs) {
            SCOPED_TRACE(program);
            if (c.programs.size() > 1) {
                at = std::find(at, lines.end(), "== the calls of " + program + ", its run 1");
            }
            at = std::find_if(at, lines.end(), [](const std::string &line) {
                return line.starts_with("- ") || line.starts_with("+ ");
            });
            ASSERT_GE(lines.end() - at, static_cast<long>(c.first_change.size())) << result.out;
            for (const std::string &expected : c.first_change) {
                EXPECT_TRUE(std::regex_match(*at, std::regex(expected))) << *at;
                ++at;
            }
        }
    }
}

// A copy of the sources without their experiments, and a build folder whose bin/ holds the real
// build's programs and tools, for the runner to work on.
class WhatIfRunner : public testing::Test {
  protected:
    void SetUp() override
    {
        copy_sources(source_.path());
        make_build(build_.path());
    }

    static void copy_sources(const fs::path &to)
    {
        const fs::path root(DEMO_SOURCE_DIR);
        for (auto it = fs::recursive_directory_iterator(root);
             it != fs::recursive_directory_iterator(); ++it) {
            std::string name = it->path().filename().string();
            if ((it.depth() == 0 && (name.starts_with("build") || name.starts_with("."))) ||
                (name == "what-if" && it->is_directory())) {
                it.disable_recursion_pending();
                continue;
            }
            fs::path copy = to / fs::relative(it->path(), root);
            if (it->is_directory()) {
                fs::create_directories(copy);
            } else {
                fs::copy_file(it->path(), copy);
                fs::permissions(copy, it->status().permissions());
            }
        }
    }

    // The real build's programs and tools, and its settings for the runner.
    static void make_build(const fs::path &build)
    {
        const fs::path real_bin = fs::path(support::program_path("what-if")).parent_path();
        fs::create_directories(build / "bin");
        for (const fs::directory_entry &entry : fs::directory_iterator(real_bin)) {
            fs::create_symlink(entry.path(), build / "bin" / entry.path().filename());
        }
        fs::copy_file(real_bin.parent_path() / "what-if-build.txt", build / "what-if-build.txt");
    }

    // The build's setting KEY (a line "KEY VALUE") given another value.
    void set_setting(const std::string &key, const std::string &value) const
    {
        std::string settings;
        for (const std::string &line :
             support::split_lines(support::read_file(build_ / "what-if-build.txt"))) {
            settings += (line.starts_with(key + " ") ? key + " " + value : line) + "\n";
        }
        support::write_file(build_ / "what-if-build.txt", settings);
    }

    // An experiment of nodestack in stacks/, or in `folder`.
    void add(const std::string &name, const std::string &header, const std::string &body,
             const std::string &patch, const std::string &folder = "stacks") const
    {
        add_to(source_.path(), name, header, body, patch, folder);
    }

    static void add_to(const fs::path &source, const std::string &name, const std::string &header,
                       const std::string &body, const std::string &patch,
                       const std::string &folder = "stacks")
    {
        fs::create_directories(source / folder / "what-if");
        support::write_file(source / folder / "what-if" / (name + ".sh"), header + "\n" + body);
        support::write_file(source / folder / "what-if" / (name + ".patch"), patch);
    }

    // The choices of the experiment `name` of stacks/.
    void add_choices(const std::string &name, const std::string &choices) const
    {
        support::write_file(source_ / "stacks" / "what-if" / (name + ".choices"), choices);
    }

    // The runner on the build at a terminal, as `script` gives it one, typed `input`; what the
    // terminal shows, without its carriage returns (the typed lines echoed as well).
    RunResult at_terminal(const std::vector<std::string> &args, const std::string &input) const
    {
        RunOptions options;
        options.args = {"-c",
                        "printf %s \"$1\" | script -qec \"$(printf '%q ' \"${@:2}\")\" /dev/null",
                        "at_terminal",
                        input,
                        "bash",
                        (source_ / "tools" / "what-if").string(),
                        "--build",
                        build_.path().string()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.timeout = RUN_LIMIT;
        RunResult result = run_program("/bin/bash", options);
        std::erase(result.out, '\r');
        return result;
    }

    // The runner of `source` (this copy unless given) on the build, with `options`' environment.
    RunResult what_if(const std::vector<std::string> &args, RunOptions options = {},
                      const fs::path &source = {}) const
    {
        const fs::path from = source.empty() ? source_.path() : source;
        options.args = {(from / "tools" / "what-if").string(), "--build",
                        (source.empty() ? build_.path() : from / "build").string()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.timeout = RUN_LIMIT;
        return run_program("/bin/bash", options);
    }

    // git in `folder`, as an author whom the test names.
    static RunResult git(const fs::path &folder, const std::vector<std::string> &args)
    {
        RunOptions options;
        options.args = {"-C", folder.string(),
                        "-c", "user.name=what-if test",
                        "-c", "user.email=test@example.com"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        RunResult result = run_program(support::find_on_path("git"), options);
        EXPECT_EQ(result.status, 0) << testing::PrintToString(args) << ": " << result.err;
        return result;
    }

    // A repository of `folder` whose every file is committed.
    static void track(const fs::path &folder)
    {
        git(folder, {"init", "-q"});
        git(folder, {"add", "-A"});
        git(folder, {"commit", "-q", "-m", "the sources"});
    }

    std::vector<fs::path> source_tree() const
    {
        std::vector<fs::path> paths(fs::recursive_directory_iterator(source_.path()),
                                    fs::recursive_directory_iterator());
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    fs::path variant_of(const std::string &name) const { return build_ / "what-if" / name; }

    ScratchDir source_;
    ScratchDir build_;
};

// A patch that only adds a file: it always applies, and the variant builds like the program.
constexpr const char *NEW_FILE_PATCH = "diff --git a/stacks/note.txt b/stacks/note.txt\n"
                                       "new file mode 100644\n"
                                       "--- /dev/null\n"
                                       "+++ b/stacks/note.txt\n"
                                       "@@ -0,0 +1 @@\n"
                                       "+a variant\n";

// Tells which build the program under test comes from, through the variables the runner sets.
constexpr const char *WHICH_BUILD = "if [ \"$(readlink -f \"$WHAT_IF_BIN/nodestack\")\" = "
                                    "\"$(readlink -f \"$WHAT_IF_TOOLS/nodestack\")\" ]; then\n"
                                    "  echo \"the real build's\"\n"
                                    "else\n"
                                    "  echo \"another build's\"\n"
                                    "fi\n"
                                    "[ \"$(ls \"$WHAT_IF_BIN\")\" = nodestack ] && [ -z \"$(ls)\" "
                                    "] && echo \"alone, in an empty folder\"\n";

std::string header(const std::string &variant_line)
{
    return "# what-if: the build is another\n"
           "# program: nodestack\n"
           "# reason: a variant is built apart.\n"
           "# guarded:\n"
           "#   the real build's\n"
           "#   alone, in an empty folder\n"
           "# variant:\n"
           "#   " +
           variant_line + "\n#   alone, in an empty folder\n";
}

// The header of an experiment whose variant prints the lines "same" and "lines" as its program
// does.
std::string no_difference_header()
{
    return "# what-if: nothing changes\n"
           "# program: nodestack\n"
           "# reason: another guard covers it.\n"
           "# guarded:\n"
           "#   same\n"
           "#   lines\n"
           "# variant: no difference\n";
}

// What WHICH_BUILD prints under header("another build's").
constexpr const char *WHICH_BUILD_OUTPUT = "== nodestack as built\n"
                                           " * the real build's\n"
                                           "   alone, in an empty folder\n"
                                           "== nodestack without the guard: the build is another\n"
                                           " * another build's\n"
                                           "   alone, in an empty folder\n"
                                           "reason: a variant is built apart.\n";

TEST_F(WhatIfRunner, ListsEachExperimentByFolderThenName)
{
    add("slotstack-a", "# what-if: one\n# program: slotstack", "", NEW_FILE_PATCH);
    add("nodestack-b", "# what-if: two\n# program: nodestack", "", NEW_FILE_PATCH);
    add("common-c", "# what-if: three\n# program: nodestack dirscan", "", NEW_FILE_PATCH, "common");
    support::expect_end(what_if({"--list"}),
                        "common-c  (nodestack dirscan)  three\n"
                        "nodestack-b  (nodestack)  two\n"
                        "slotstack-a  (slotstack)  one\n",
                        0, "");
}

// The takes line first, the set-up once, both runs with the lines that differ marked, the reason;
// exit status 0 when each run printed its description and 1 when one did not. The first run says in
// one line on standard error that it builds the variant, a second run reuses it, and nothing is
// written into the sources.
TEST_F(WhatIfRunner, RunsBothWaysReusesTheVariantAndTellsARunUnlikeItsDescription)
{
    const std::string body = std::string("set_up \"nothing at all\"\n") + WHICH_BUILD;
    add("nodestack-other-build", header("another build's") + "# takes: 1 s\n", body,
        NEW_FILE_PATCH);
    const std::vector<fs::path> tree_before = source_tree();
    RunResult first = what_if({"nodestack-other-build"});
    const std::string output = std::string("this experiment takes about 1 s\n"
                                           "set up: nothing at all\n") +
                               WHICH_BUILD_OUTPUT;
    EXPECT_EQ(first.out, output);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(std::regex_match(first.err, std::regex("building the variant, about [0-9]+ s\n")))
        << first.err;
    fs::path variant = variant_of("nodestack-other-build") / "build" / "bin" / "nodestack";
    fs::file_time_type built = fs::last_write_time(variant);

    add("nodestack-other-build", header("the same build's") + "# takes: 1 s\n", body,
        NEW_FILE_PATCH);
    RunResult second = what_if({"nodestack-other-build"});
    EXPECT_EQ(second.out, output);
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.err.starts_with(
        "what-if: the variant run of nodestack-other-build differs from its description; it "
        "printed:\n    another build's\n"))
        << second.err;
    EXPECT_NE(second.err.find("says:\n    the same build's\n"), std::string::npos) << second.err;
    EXPECT_EQ(fs::last_write_time(variant), built) << "the variant was built again";
    EXPECT_EQ(source_tree(), tree_before);
}

// A setting of the real build that the variant takes over, changed after the variant was built,
// reaches it: the variant is configured again, not only built.
TEST_F(WhatIfRunner, ConfiguresTheVariantAgainWhenTheBuildsSettingChanges)
{
    add("nodestack-other-build", header("another build's"), WHICH_BUILD, NEW_FILE_PATCH);
    const fs::path variant_cache = variant_of("nodestack-other-build") / "build" / "CMakeCache.txt";
    for (const std::string setting : {"OFF", "ON"}) {
        SCOPED_TRACE(setting);
        set_setting("warnings-as-errors", setting);
        RunResult result = what_if({"nodestack-other-build"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(support::read_file(variant_cache)
                      .find("\nDEMO_WARNINGS_AS_ERRORS:BOOL=" + setting + "\n"),
                  std::string::npos);
    }
}

// The variant is always the current patch on the current sources: a changed patch, a changed
// source, or one changed under an older time (as cp -p or tar leave it) is built again.
TEST_F(WhatIfRunner, BuildsTheVariantFromTheCurrentPatchAndSources)
{
    // A nodestack of a few lines, which prints a word from a header that the patch leaves alone.
    const fs::path words = source_ / "stacks" / "words.h";
    const fs::path patch = source_ / "stacks" / "what-if" / "nodestack-tiny.patch";
    support::write_file(source_ / "stacks" / "nodestack.cpp",
                        "#include <stdio.h>\n\n#include \"words.h\"\n\nint main()\n{\n"
                        "    puts(word);\n    puts(\"unpatched\");\n}\n");
    auto write_words = [&](const std::string &word) {
        support::write_file(words, "constexpr const char *word = \"" + word + "\";\n");
    };
    auto patch_text = [](const std::string &line) {
        return "diff --git a/stacks/nodestack.cpp b/stacks/nodestack.cpp\n"
               "--- a/stacks/nodestack.cpp\n"
               "+++ b/stacks/nodestack.cpp\n"
               "@@ -7,3 +7,3 @@ int main()\n"
               "     puts(word);\n"
               "-    puts(\"unpatched\");\n"
               "+    puts(\"" +
               line + "\");\n }\n";
    };
    struct Step {
        const char *what;
        std::function<void()> change;
        std::string variant_prints;
    };
    const Step steps[] = {
        {"the first build", [&] { write_words("program"); }, "program\npatch 1\n"},
        {"a changed patch", [&] { support::write_file(patch, patch_text("patch 2")); },
         "program\npatch 2\n"},
        {"a changed source", [&] { write_words("changed"); }, "changed\npatch 2\n"},
        {"a source changed under an older time",
         [&] {
             const fs::file_time_type before = fs::last_write_time(words);
             write_words("older");
             fs::last_write_time(words, before - std::chrono::hours(24 * 365));
         },
         "older\npatch 2\n"},
    };
    add("nodestack-tiny", header("another build's"), WHICH_BUILD, patch_text("patch 1"));
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        RunResult result = what_if({"nodestack-tiny"});
        ASSERT_NE(result.status, 2) << result.err;
        RunResult variant =
            run_program((variant_of("nodestack-tiny") / "build" / "bin" / "nodestack").string());
        EXPECT_EQ(variant.out, step.variant_prints);
    }
}

// What the learner chooses from for nodestack-other-build: the variant's own lines are the right
// choice, which the file does not hold.
constexpr const char *OTHER_BUILD_CHOICES =
    "# The wrong answers.\n"
    "nothing changes: a variant is built apart.\n"
    "prints:\n"
    "   the real build's\n"
    "   among other files\n"
    "wrong: each run starts in an empty folder.\n"
    "\n"
    "prints:\n"
    "   another build's\n"
    "   among other files\n"
    "wrong: each run starts in an empty folder, whichever build it runs.\n";

// The question about nodestack-other-build, as the runner prints it after the guarded run.
const std::string OTHER_BUILD_QUESTION =
    std::string("the command, run on nodestack as built, then without the guard:\n") +
    std::regex_replace(WHICH_BUILD, std::regex("(^|\n)(.)"), "$1    $2") +
    "== nodestack as built\n"
    "   the real build's\n"
    "   alone, in an empty folder\n"
    "== nodestack without the guard: the build is another\n"
    "what does it print? (the change: "
    "stacks/what-if/nodestack-other-build.patch)\n"
    " 1. another build's\n"
    "    alone, in an empty folder\n"
    " 2. nothing changes: it prints what it printed as "
    "built\n"
    " 3. the real build's\n"
    "    among other files\n"
    " 4. another build's\n"
    "    among other files\n";

// Without a terminal --predict prints the question alone, from the guarded run and without
// building the variant, and --answer the answer with the reason and why each other choice is
// wrong, running nothing.
TEST_F(WhatIfRunner, PrintsTheQuestionAndTheAnswerApart)
{
    add("nodestack-other-build", header("another build's"), WHICH_BUILD, NEW_FILE_PATCH);
    add_choices("nodestack-other-build", OTHER_BUILD_CHOICES);
    support::expect_end(what_if({"--predict", "nodestack-other-build"}),
                        OTHER_BUILD_QUESTION +
                            "(what-if --answer nodestack-other-build tells the answer; what-if "
                            "nodestack-other-build runs both)\n",
                        0);
    EXPECT_FALSE(fs::exists(variant_of("nodestack-other-build") / "build"));
    support::expect_end(what_if({"--answer", "nodestack-other-build"}),
                        "answer: 1\n"
                        "   another build's\n"
                        "   alone, in an empty folder\n"
                        "reason: a variant is built apart.\n"
                        "not 2: a variant is built apart.\n"
                        "not 3: each run starts in an empty folder.\n"
                        "not 4: each run starts in an empty folder, whichever build it runs.\n",
                        0);
}

// At a terminal the runner asks for a choice and a confidence, asking again after anything but a
// number in range, then runs the variant and tells whether the guess was right, and why not; a
// plain run asks first whether to predict, yes unless the answer is no; and the end of the input
// stops it before the variant runs.
TEST_F(WhatIfRunner, AsksAtATerminalAndTellsWhetherTheGuessWasRight)
{
    add("nodestack-other-build", header("another build's"), WHICH_BUILD, NEW_FILE_PATCH);
    add_choices("nodestack-other-build", OTHER_BUILD_CHOICES);
    const std::string asked = OTHER_BUILD_QUESTION + "your answer (1 to 4): ";
    const std::string sure = "how sure are you (1 a guess, 2 fairly sure, 3 sure): ";
    const std::string predict_first = "predict what it prints before it runs? [Y/n] ";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> shown; // in this order
        int status;
    };
    const std::string predict = "--predict";
    const std::string name = "nodestack-other-build";
    const Case cases[] = {
        {{predict, name},
         "0\nthree\n1\n4\n3\n",
         {asked +
          "a number from 1 to 4\nyour answer (1 to 4): a number from 1 to 4\nyour answer "
          "(1 to 4): " +
          sure + "a number from 1 to 3\n" + sure + WHICH_BUILD_OUTPUT +
          "you chose 1, sure: right\n"},
         0},
        {{predict, name},
         "4\n1\n",
         {asked + sure + WHICH_BUILD_OUTPUT +
          "you chose 4, a guess: wrong; the answer is 1\nwhy not 4: each run starts in an empty "
          "folder, whichever build it runs.\n"},
         0},
        {{name}, "n\n", {predict_first + WHICH_BUILD_OUTPUT}, 0},
        {{name}, "\n2\n2\n", {predict_first + asked + sure, "you chose 2, fairly sure: wrong"}, 0},
        {{predict, name}, "", {asked + "\nwhat-if: no answer, so the variant was not run\n"}, 2},
        {{"--timeline", name},
         "",
         {"what-if: --timeline writes an SVG picture; send it into a file: what-if --timeline "
          "nodestack-other-build >nodestack-other-build.svg\n"},
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " typed " + testing::PrintToString(c.input));
        RunResult result = at_terminal(c.args, c.input);
        EXPECT_EQ(result.status, c.status);
        size_t at = 0;
        for (const std::string &part : c.shown) {
            at = result.out.find(part, at);
            ASSERT_NE(at, std::string::npos) << "no " << part << " in\n" << result.out;
        }
    }
}

// Stands in for the timeline drawer's comparison of two traces: it names the pair and tells of each
// trace whether it holds the calls of one whole run of the program, timed; it finds no difference
// in the first pair of runs, and it refuses a comparison where `refuses` is set.
void fake_compare(const fs::path &build, bool refuses)
{
    const fs::path timeline = build / "bin" / "timeline";
    fs::remove(timeline);
    support::write_file(timeline, std::string("#!/bin/bash\n") + (refuses ? "exit 2\n" : "") +
                                      R"sh([ "$1" = --compare ] || exit 2
shift
format=text
if [ "$1" = --svg ]; then format=svg && shift; fi
[ $# = 2 ] || exit 2
case $1 in *.nodestack.1.trace) echo "No difference, $format: ${1##*/} and ${2##*/}" ;;
*) echo "$format: ${1##*/} and ${2##*/}" ;; esac
for trace in "$1" "$2"; do
  runs=$(grep -c 'execve("[^"]*/under-test/nodestack", ' "$trace")
  timed=$(grep -c -E '^[0-9]+ +[0-9]+\.[0-9]{6} ' "$trace")
  echo "  ${trace##*/}: $runs run, $([ "$timed" = "$(grep -c '' "$trace")" ] && echo timed)"
done
)sh");
    fs::permissions(timeline, fs::perms::owner_all);
}

// Both runs traced: each run of the program under test in a trace of its own, also where the body
// runs it under strace itself, with every call and its time; the traces are compared pair by pair,
// or the first pair that differs is drawn, and kept.
TEST_F(WhatIfRunner, TracesEachRunOfTheProgramAndComparesThemPairByPair)
{
    if (!support::have_strace()) {
        return;
    }
    add("nodestack-traced", header("another build's"),
        "nodestack >/dev/null\n"
        "strace -f -o /dev/null -e trace=write nodestack >/dev/null\n"
        "echo ran twice\n",
        NEW_FILE_PATCH);
    fake_compare(build_.path(), false);
    const std::string kept = (variant_of("nodestack-traced") / "traces").string();
    RunResult traced = what_if({"--trace", "nodestack-traced"});
    EXPECT_EQ(traced.out, "== nodestack as built\n"
                          "   ran twice\n"
                          "== nodestack without the guard: the build is another\n"
                          "   ran twice\n"
                          "== the calls of nodestack, its run 1\n"
                          "No difference, text: guarded.nodestack.1.trace and "
                          "variant.nodestack.1.trace\n"
                          "  guarded.nodestack.1.trace: 1 run, timed\n"
                          "  variant.nodestack.1.trace: 1 run, timed\n"
                          "== the calls of nodestack, its run 2\n"
                          "text: guarded.nodestack.2.trace and variant.nodestack.2.trace\n"
                          "  guarded.nodestack.2.trace: 1 run, timed\n"
                          "  variant.nodestack.2.trace: 1 run, timed\n"
                          "the traces: " +
                              kept + "/{guarded,variant}.PROGRAM.N.trace\n");
    EXPECT_EQ(traced.status, 0) << traced.err;
    EXPECT_TRUE(fs::exists(fs::path(kept) / "variant.nodestack.2.trace"));

    support::expect_end(what_if({"--timeline", "nodestack-traced"}),
                        "svg: guarded.nodestack.2.trace and variant.nodestack.2.trace\n"
                        "  guarded.nodestack.2.trace: 1 run, timed\n"
                        "  variant.nodestack.2.trace: 1 run, timed\n",
                        0);

    fake_compare(build_.path(), true);
    support::expect_end(what_if({"--trace", "nodestack-traced"}), "", 2,
                        "what-if: --trace needs a timeline drawer that compares two traces "
                        "(timeline --compare)\n");
}

// A choices file that the question could not be asked from is refused, before anything runs.
TEST_F(WhatIfRunner, RefusesChoicesThatCannotMakeAQuestion)
{
    add("nodestack-other-build", header("another build's"), WHICH_BUILD, NEW_FILE_PATCH);
    add("nodestack-unchanged", no_difference_header(), WHICH_BUILD, NEW_FILE_PATCH);
    const std::string wrong_one = "prints:\n   one\n   line\nwrong: no.\n";
    const std::string wrong_two = "prints:\n   two\nwrong: no.\n";
    struct Case {
        const char *what;
        std::string name;
        std::string choices;
        std::string error;
    };
    const std::string other = "nodestack-other-build";
    const std::string unchanged = "nodestack-unchanged";
    const Case cases[] = {
        {"no file", other, "",
         "nodestack-other-build has no choices to predict from: "
         "nodestack-other-build.choices is missing"},
        {"a stray line", other, "nothing changes: no.\n" + wrong_one + "two\n",
         "nodestack-other-build.choices, line 6: neither \"nothing changes: WHY\", \"prints:\", a "
         "line indented by three blanks nor \"wrong: WHY\""},
        {"no reason", other, "nothing changes: no.\n" + wrong_one + "prints:\n   two\n",
         "nodestack-other-build.choices ends without the \"wrong:\" of its last choice"},
        {"one choice", other, "nothing changes: no.\n" + wrong_one,
         "nodestack-other-build.choices holds 1 choices that print lines; it has 2 or 3"},
        {"the right one", other,
         "nothing changes: no.\n" + wrong_one +
             "prints:\n   another build's\n   alone, in an empty folder\nwrong: no.\n",
         "nodestack-other-build.choices holds the variant's own lines, the right choice, as a "
         "wrong "
         "one"},
        {"the guarded lines", other,
         "nothing changes: no.\n" + wrong_one +
             "prints:\n   the real build's\n   alone, in an empty folder\nwrong: no.\n",
         "nodestack-other-build.choices holds the lines of the program as built; that is "
         "\"nothing changes\""},
        {"one twice", other, "nothing changes: no.\n" + wrong_one + wrong_one,
         "nodestack-other-build.choices holds one choice twice"},
        {"no nothing", other, wrong_one + wrong_two,
         "nodestack-other-build.choices lacks its \"nothing changes:\" line, why that is wrong"},
        {"nothing, which is right", unchanged, "nothing changes: no.\n" + wrong_one + wrong_two,
         "nodestack-unchanged.choices says why \"nothing changes\" is wrong, but it is right"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = source_ / "stacks" / "what-if" / (c.name + ".choices");
        fs::remove(file);
        if (!c.choices.empty()) {
            support::write_file(file, c.choices);
        }
        for (const char *mode : {"--predict", "--answer"}) {
            support::expect_end(what_if({mode, c.name}), "", 2, "what-if: " + c.error + "\n");
        }
    }
}

// An experiment whose variant changes nothing says so; its output says why, and a variant run
// that differs from the guarded one fails it.
TEST_F(WhatIfRunner, RunsAnExperimentWhoseVariantChangesNothing)
{
    add("nodestack-unchanged", no_difference_header(), "echo same\necho lines\n", NEW_FILE_PATCH);
    RunResult same = what_if({"nodestack-unchanged"});
    EXPECT_EQ(same.out, "== nodestack as built\n"
                        "   same\n"
                        "   lines\n"
                        "== nodestack without the guard: nothing changes\n"
                        "   same\n"
                        "   lines\n"
                        "no difference: another guard covers it.\n");
    EXPECT_EQ(same.status, 0) << same.err;

    add("nodestack-unchanged", no_difference_header(),
        "echo same\nif [ \"$WHAT_IF_RUN\" = guarded ]; then echo lines; else echo others; fi\n",
        NEW_FILE_PATCH);
    RunResult changed = what_if({"nodestack-unchanged"});
    EXPECT_EQ(changed.status, 1);
    EXPECT_TRUE(
        changed.err.starts_with("what-if: the variant run of nodestack-unchanged differs "
                                "from its description; it printed:\n    same\n    others\n"
                                "where nodestack-unchanged.sh says:\n    same\n    lines\n"))
        << changed.err;
}

// Each refusal, with its message and status 2, and nothing on standard output.
TEST_F(WhatIfRunner, RefusesClearly)
{
    const std::string USAGE = "usage: what-if [--build BUILD] --list | [--predict | --answer | "
                              "--trace | --timeline] NAME";
    add("nodestack-stale", header("another build's"), WHICH_BUILD,
        "diff --git a/stacks/nodestack.cpp b/stacks/nodestack.cpp\n"
        "--- a/stacks/nodestack.cpp\n"
        "+++ b/stacks/nodestack.cpp\n"
        "@@ -1,2 +1,2 @@\n"
        " a line that nodestack.cpp does not have\n"
        "-nor this one\n"
        "+instead\n");
    add("nodestack-terse", "# what-if: a\n# program: nodestack\n# reason: b.\n# guarded:\n#   c\n",
        "", NEW_FILE_PATCH);
    add("nodestack-frugal", header("another build's") + "# needs: patience\n", WHICH_BUILD,
        NEW_FILE_PATCH);
    add("nodestack-same", header("the real build's"), WHICH_BUILD, NEW_FILE_PATCH);
    add("nodestack-both", no_difference_header() + "# variant:\n#   same\n#   lines\n", "",
        NEW_FILE_PATCH);
    add("nodestack-helpless", header("another build's"),
        "no-such-helper --help\n" + std::string(WHICH_BUILD), NEW_FILE_PATCH);
    struct Case {
        std::vector<std::string> args;
        std::string last_line;
    };
    const std::vector<Case> cases = {
        {{"nodestack-absent"},
         "what-if: no experiment nodestack-absent; what-if --list shows them"},
        {{"../stacks"}, "what-if: no experiment ../stacks; what-if --list shows them"},
        {{"nodestack-stale"},
         "what-if: nodestack-stale.patch no longer applies to stacks/nodestack.cpp"},
        {{"nodestack-frugal"},
         "what-if: nodestack-frugal.sh needs \"patience\", which is none of: root strace valgrind "
         "fuse unshare"},
        {{"--build", "/nonexistent", "nodestack-stale"},
         "what-if: no build folder /nonexistent (build it first: cmake --preset default && cmake "
         "--build --preset default)"},
        {{"nodestack-terse"},
         "what-if: nodestack-terse.sh shows 1 \"# guarded:\" lines; an outcome has 2 to 6"},
        {{"nodestack-same"},
         "what-if: nodestack-same.sh expects the same lines of both runs; an experiment whose "
         "variant changes nothing says \"# variant: no difference\""},
        {{"nodestack-both"},
         "what-if: nodestack-both.sh says \"# variant: no difference\" and lists the variant's "
         "lines as well"},
        {{"nodestack-helpless"},
         "what-if: nodestack-helpless needs no-such-helper, which is not on PATH"},
        {{}, USAGE},
        {{"--list", "nodestack-stale"}, USAGE},
        {{"--predict", "--trace", "nodestack-stale"}, USAGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult result = what_if(c.args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 2);
        std::vector<std::string> lines = support::split_lines(result.err);
        EXPECT_EQ(lines.empty() ? "" : lines.back(), c.last_line) << result.err;
    }
}

// What the build lacks, or how it differs from the one that the outcomes describe, is said before
// any variant is built.
TEST_F(WhatIfRunner, RefusesABuildThatIsNotTheOneItsOutcomesDescribe)
{
    add("nodestack-clocked", header("another build's"),
        "fixed-clock 1 true\n" + std::string(WHICH_BUILD), NEW_FILE_PATCH);
    const std::string bin = (build_ / "bin").string();
    struct Case {
        const char *what;
        std::function<void()> change;
        std::string error;
    };
    const Case cases[] = {
        {"a sanitizer build", [&] { set_setting("kind", "a sanitizer build (DEMO_SANITIZE)"); },
         "what-if: " + build_.path().string() +
             " is a sanitizer build (DEMO_SANITIZE), and the experiments show what the default "
             "build does (cmake --preset default builds it in build/)\n"},
        {"a tool that the body calls",
         [&] {
             set_setting("kind", "default");
             fs::remove(build_ / "bin" / "fixed-clock");
         },
         "what-if: nodestack-clocked needs fixed-clock, which is not built in " + bin + "\n"},
        {"the program", [&] { fs::remove(build_ / "bin" / "nodestack"); },
         "what-if: nodestack is not built in " + build_.path().string() +
             " (build it first: cmake --preset default && cmake --build --preset default)\n"},
        {"the settings", [&] { fs::remove(build_ / "what-if-build.txt"); },
         "what-if: " + (build_ / "what-if-build.txt").string() +
             " is missing (configure the build again: cmake --preset default)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        support::expect_end(what_if({"nodestack-clocked"}), "", 2, c.error);
    }
    EXPECT_FALSE(fs::exists(variant_of("nodestack-clocked")));
}

// A patch whose context moved is named with the three commands that refresh it, and they do.
TEST_F(WhatIfRunner, TellsHowToRefreshAPatchWhoseContextMoved)
{
    const fs::path note = source_ / "stacks" / "note.txt";
    support::write_file(note, "a\nb\nc\nd\ne\nf\ng\n");
    add("nodestack-moved", header("another build's"), WHICH_BUILD, "");
    track(source_.path());
    support::write_file(note, "a\nb\nc\nD\ne\nf\ng\n");
    support::write_file(source_ / "stacks/what-if/nodestack-moved.patch",
                        git(source_.path(), {"diff"}).out);
    git(source_.path(), {"checkout", "-q", "--", "stacks/note.txt"});
    support::write_file(note, "a\nB\nc\nd\ne\nf\ng\n");
    git(source_.path(), {"commit", "-q", "-a", "-m", "the context moves"});

    RunResult stale = what_if({"nodestack-moved"});
    EXPECT_EQ(stale.status, 2);
    const std::string advice =
        "what-if: nodestack-moved.patch no longer applies to stacks/note.txt\n"
        "To refresh it, at the top of the clone:\n"
        "    git apply --3way stacks/what-if/nodestack-moved.patch\n"
        "    (mend any conflict in stacks/note.txt)\n"
        "    git diff HEAD -- stacks/note.txt >stacks/what-if/nodestack-moved.patch\n"
        "    git checkout HEAD -- stacks/note.txt\n";
    ASSERT_TRUE(stale.err.ends_with(advice)) << stale.err;
    for (const std::string &line : support::split_lines(advice)) {
        if (line.starts_with("    git ")) {
            RunOptions options;
            options.args = {"-c", line};
            options.work_dir = source_.path();
            RunResult step = run_program("/bin/bash", options);
            EXPECT_EQ(step.status, 0) << line << ": " << step.err;
        }
    }
    RunResult refreshed = what_if({"nodestack-moved"});
    EXPECT_EQ(refreshed.status, 0) << refreshed.err;
    EXPECT_EQ(support::read_file(variant_of("nodestack-moved") / "src/stacks/note.txt"),
              "a\nB\nc\nD\ne\nf\ng\n");
    EXPECT_EQ(support::read_file(note), "a\nB\nc\nd\ne\nf\ng\n");
}

// In a clone whose path holds a colon, a blank and an apostrophe the patch still applies to the
// variant's copy, which holds the tracked sources alone; a path that the build tools cannot take
// is refused before anything is built.
TEST_F(WhatIfRunner, CopiesTheTrackedSourcesAndPatchesThemWhateverThePath)
{
    const ScratchDir scratch;
    const fs::path clone = scratch / "a clone: Bob's";
    fs::create_directory(clone);
    fs::copy(source_.path(), clone, fs::copy_options::recursive);
    add_to(clone, "nodestack-other-build", header("another build's"), WHICH_BUILD, NEW_FILE_PATCH);
    track(clone);
    support::write_file(clone / "stacks" / "left-by-a-learner.bin", std::string(4096, 'x'));
    make_build(clone / "build");

    RunResult result = what_if({"nodestack-other-build"}, {}, clone);
    EXPECT_EQ(result.out, WHICH_BUILD_OUTPUT);
    EXPECT_EQ(result.status, 0) << result.err;
    const fs::path src = clone / "build/what-if/nodestack-other-build/src/stacks";
    EXPECT_EQ(support::read_file(src / "note.txt"), "a variant\n");
    EXPECT_TRUE(fs::exists(src / "nodestack.cpp"));
    EXPECT_FALSE(fs::exists(src / "left-by-a-learner.bin"));

    const fs::path odd = scratch / "line\nbreak";
    make_build(odd);
    RunResult refused = what_if({"--build", odd.string(), "nodestack-other-build"}, {}, clone);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "what-if: cannot build a variant in " +
                               (odd / "what-if/nodestack-other-build").string() +
                               ", whose path holds a newline, ';', '$', '\\' or '\"'\n");
    EXPECT_FALSE(fs::exists(odd / "what-if"));
}

// A run that the time limit stops fails even when its lines were all out; a body that itself ends
// with the statuses of timeout (124) or of a kill (137) is no run stopped.
TEST_F(WhatIfRunner, TellsTheTimeLimitApartFromABodysOwnStatus)
{
    const std::string outcomes = "# what-if: the body ends its own way\n"
                                 "# program: nodestack\n"
                                 "# reason: a run ends by itself.\n"
                                 "# guarded:\n#   guarded\n#   printed\n"
                                 "# variant:\n#   variant\n#   printed\n";
    const std::string output = "== nodestack as built\n"
                               " * guarded\n"
                               "   printed\n"
                               "== nodestack without the guard: the body ends its own way\n"
                               " * variant\n"
                               "   printed\n"
                               "reason: a run ends by itself.\n";
    struct Case {
        const char *end;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"sleep 30", 1,
         "what-if: the guarded run of nodestack-ends took longer than 2 s and was stopped\n"
         "what-if: the variant run of nodestack-ends took longer than 2 s and was stopped\n"},
        {"exit 124", 0, ""},
        {"exit 137", 0, ""},
        {"kill -KILL $$", 0, ""},
    };
    RunOptions options;
    options.env = {{"WHAT_IF_TIME_LIMIT", "2"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end);
        add("nodestack-ends", outcomes,
            std::string("echo \"$WHAT_IF_RUN\"\necho printed\n") + c.end + "\n", NEW_FILE_PATCH);
        RunResult result = what_if({"nodestack-ends"}, options);
        EXPECT_EQ(result.out, output);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(std::regex_replace(result.err,
                                     std::regex("building the variant, about [0-9]+ s\n"), ""),
                  c.err);
    }
}

// Whatever the caller's shell exports (job control, errexit and noclobber, a relative TMPDIR), each
// body runs to its end as described, and every process that it started is ended afterwards: one
// left in the background, one in a session of its own, one whose name no one-line read of
// /proc/PID/stat can parse.
TEST_F(WhatIfRunner, RunsAndEndsEveryBodyWhateverTheCallersShell)
{
    const std::string escapees =
        "sleep_in() { exec -a \"escapee-$ESCAPE_TOKEN\" \"$@\" 300; }\n"
        "(sleep_in sleep) >/dev/null 2>&1 &\n"
        "setsid -f bash -c \"$(declare -f sleep_in); sleep_in sleep\" >/dev/null 2>&1\n"
        "cp \"$(command -v sleep)\" $'odd\\n) name'\n"
        "(sleep_in ./$'odd\\n) name') >/dev/null 2>&1 &\n";
    add("nodestack-leaves", header("another build's"), WHICH_BUILD + escapees, NEW_FILE_PATCH);
    const ScratchDir work;
    fs::create_directory(work / "tmp");
    struct Case {
        const char *what;
        std::vector<std::pair<std::string, std::string>> env;
    };
    const Case cases[] = {
        {"as it is", {}},
        {"with job control", {{"SHELLOPTS", "monitor"}}},
        {"with errexit and noclobber", {{"SHELLOPTS", "errexit:noclobber"}}},
        {"with a relative TMPDIR", {{"TMPDIR", "tmp"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.env = c.env;
        const std::string token = std::to_string(getpid()) + "-" + std::to_string(&c - cases);
        options.env.emplace_back("ESCAPE_TOKEN", token);
        options.work_dir = work.path();
        RunResult result = what_if({"nodestack-leaves"}, options);
        EXPECT_EQ(result.out, WHICH_BUILD_OUTPUT);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(processes_named("escapee-" + token), 0);
        EXPECT_TRUE(fs::is_empty(work / "tmp"));
    }
}

// Where no PID namespace holds a body, its processes are found by their session, whatever their
// name, and by the variable that each one inherits, which one that left the session still carries.
TEST(BodyEnd, EndsTheSessionsProcessesAndThoseThatLeftIt)
{
    const ScratchDir scratch;
    const std::string token = "leaver-" + std::to_string(getpid());
    scratch.write("leave.sh", R"sh(source "$1"
cp "$(command -v sleep)" $'odd\n) name'
setsid -f bash -c 'echo $$ >session; exec -a "$1" ./"$2" 300' _ "$2" $'odd\n) name' \
  </dev/null >/dev/null 2>&1
until [ -s session ]; do sleep 0.05; done
session=$(cat session)
WHAT_IF_SESSION=$session setsid -f bash -c 'exec -a "$1" sleep 300' _ "$2" </dev/null >/dev/null 2>&1
body_end "$session"
)sh");
    RunOptions options;
    options.args = {"leave.sh", (fs::path(DEMO_SOURCE_DIR) / "tools" / "bodies.bash").string(),
                    token};
    options.work_dir = scratch.path();
    support::expect_end(run_program("/bin/bash", options), "", 0);
    EXPECT_EQ(processes_named(token), 0);
}

} // namespace
