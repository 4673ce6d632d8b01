// The what-if experiments: each one found beside its program is run by the runner as a learner runs
// it, both runs must print what its description says, and its program's guide must show that
// output exactly. The runner's own errors, its output and its reuse of a built variant are checked
// on a copy of the sources that holds only fake experiments.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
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

// The runner refuses an experiment whose needs this machine does not meet with a message of this
// form.
bool needs_unmet(const RunResult &result, const std::string &name)
{
    return result.exited && result.status == 2 &&
           result.err.starts_with("what-if: " + name + " needs ");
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

INSTANTIATE_TEST_SUITE_P(WhatIf, Experiments, testing::ValuesIn(experiments()),
                         [](const testing::TestParamInfo<Experiment> &param) {
                             std::string name = param.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A copy of the sources without their experiments, and a build folder whose bin/ holds the real
// build's programs and tools, for the runner to work on.
class WhatIfRunner : public testing::Test {
  protected:
    void SetUp() override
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
            fs::path copy = source_.path() / fs::relative(it->path(), root);
            if (it->is_directory()) {
                fs::create_directories(copy);
            } else {
                fs::copy_file(it->path(), copy);
                fs::permissions(copy, it->status().permissions());
            }
        }
        fs::create_directory(build_ / "bin");
        for (const fs::directory_entry &entry :
             fs::directory_iterator(fs::path(support::program_path("what-if")).parent_path())) {
            fs::create_symlink(entry.path(), build_ / "bin" / entry.path().filename());
        }
    }

    // An experiment of nodestack in stacks/, or in `folder`.
    void add(const std::string &name, const std::string &header, const std::string &body,
             const std::string &patch, const std::string &folder = "stacks") const
    {
        fs::create_directories(source_ / folder / "what-if");
        support::write_file(source_ / folder / "what-if" / (name + ".sh"), header + "\n" + body);
        support::write_file(source_ / folder / "what-if" / (name + ".patch"), patch);
    }

    RunResult what_if(const std::vector<std::string> &args) const
    {
        RunOptions options;
        options.args = {(source_ / "scripts" / "what-if").string(), "--build",
                        build_.path().string()};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.timeout = RUN_LIMIT;
        return run_program("/bin/bash", options);
    }

    std::vector<fs::path> source_tree() const
    {
        std::vector<fs::path> paths(fs::recursive_directory_iterator(source_.path()),
                                    fs::recursive_directory_iterator());
        std::sort(paths.begin(), paths.end());
        return paths;
    }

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

// Both runs and what differs, exit status 0 when each run printed its description and 1 when one
// did not; a second run reuses the variant, and nothing is written into the sources.
TEST_F(WhatIfRunner, RunsBothWaysReusesTheVariantAndTellsARunUnlikeItsDescription)
{
    add("nodestack-other-build", header("another build's"), WHICH_BUILD, NEW_FILE_PATCH);
    const std::vector<fs::path> tree_before = source_tree();
    RunResult first = what_if({"nodestack-other-build"});
    const std::string output = "== nodestack as built\n"
                               "the real build's\n"
                               "alone, in an empty folder\n"
                               "== nodestack without the guard: the build is another\n"
                               "another build's\n"
                               "alone, in an empty folder\n"
                               "== what differs\n"
                               "- the real build's\n"
                               "+ another build's\n";
    EXPECT_EQ(first.out, output);
    EXPECT_EQ(first.status, 0) << first.err;
    fs::path variant = build_ / "what-if" / "nodestack-other-build" / "build" / "bin" / "nodestack";
    fs::file_time_type built = fs::last_write_time(variant);

    add("nodestack-other-build", header("the same build's"), WHICH_BUILD, NEW_FILE_PATCH);
    RunResult second = what_if({"nodestack-other-build"});
    EXPECT_EQ(second.out, output);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("what-if: the variant run of nodestack-other-build differs from its "
                              "description; it printed:\n    another build's\n"),
              std::string::npos)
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
    const fs::path variant_cache =
        build_ / "what-if" / "nodestack-other-build" / "build" / "CMakeCache.txt";
    for (const std::string setting : {"OFF", "ON"}) {
        SCOPED_TRACE(setting);
        support::write_file(build_ / "CMakeCache.txt",
                            "DEMO_WARNINGS_AS_ERRORS:BOOL=" + setting + "\n");
        RunResult result = what_if({"nodestack-other-build"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(support::read_file(variant_cache)
                      .find("\nDEMO_WARNINGS_AS_ERRORS:BOOL=" + setting + "\n"),
                  std::string::npos);
    }
}

// Each refusal, with its message and status 2.
TEST_F(WhatIfRunner, RefusesClearly)
{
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
        {{}, "usage: what-if [--build BUILD] --list | NAME"},
        {{"--list", "nodestack-stale"}, "usage: what-if [--build BUILD] --list | NAME"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult result = what_if(c.args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 2);
        std::vector<std::string> lines = support::split_lines(result.err);
        EXPECT_EQ(lines.empty() ? "" : lines.back(), c.last_line) << result.err;
    }

    // Without the build's programs.
    fs::remove(build_ / "bin" / "nodestack");
    add("nodestack-other", header("another build's"), WHICH_BUILD, NEW_FILE_PATCH);
    RunResult unbuilt = what_if({"nodestack-other"});
    EXPECT_EQ(unbuilt.status, 2);
    EXPECT_TRUE(
        unbuilt.err.starts_with("what-if: nodestack is not built in " + build_.path().string()))
        << unbuilt.err;
    EXPECT_FALSE(fs::exists(build_ / "what-if" / "nodestack-stale" / "stamp"));
}

} // namespace
