// Three what-if experiments traced: each one's command run under strace on the program as built
// and on its variant, which the runner builds, and the two traces compared. The runs part first at
// the call that the guard is about.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pictures.h"
#include "process.h"
#include "run_checks.h"
#include "small_disk.h"

namespace {

namespace fs = std::filesystem;
using support::run_program;
using support::RunOptions;
using support::RunResult;
using support::ScratchDir;

// A variant's first build, then the runner's two runs.
constexpr auto RUNNER_LIMIT = std::chrono::seconds(280);
constexpr auto RUN_LIMIT = std::chrono::seconds(60);

// The word of a command that stands for the file that strace writes.
constexpr const char *TRACE = "TRACE";

// The folder of the variant's programs, once the runner has run the experiment, which builds the
// variant unless it is built already; empty after a skip or a failure, strace's absence among
// them.
fs::path variant_bin(const std::string &name)
{
    if (!support::have_strace()) {
        return {};
    }
    RunOptions options;
    options.args = {name};
    options.timeout = RUNNER_LIMIT;
    RunResult result = run_program(support::program_path("what-if"), options);
    if (result.exited && result.status == 2 &&
        result.err.starts_with("what-if: " + name + " needs ")) {
        support::skip_or_fail_in_ci(result.err.substr(0, result.err.find('\n')));
        return {};
    }
    EXPECT_TRUE(result.exited && result.status == 0) << result.err;
    return result.exited && result.status == 0
               ? fs::path(DEMO_BINARY_DIR) / "what-if" / name / "build" / "bin"
               : fs::path();
}

struct Compared {
    std::string text;
    std::string svg;
};

// Runs the command in each folder at once (by default two new ones in `dir`), the first on the
// program as built and the second on the variant's, each through a folder first on PATH that
// holds only that program, as the runner runs an experiment's body; then compares the two
// traces, in text and in a picture.
Compared run_and_compare(const ScratchDir &dir, const fs::path &variant, const std::string &program,
                         const std::vector<std::string> &command,
                         std::vector<fs::path> folders = {})
{
    const fs::path traces[2] = {dir / "guarded.trace", dir / "variant.trace"};
    if (folders.empty()) {
        folders = {dir / "guarded", dir / "variant"};
        fs::create_directory(folders[0]);
        fs::create_directory(folders[1]);
    }
    const char *path = getenv("PATH");
    std::optional<support::BackgroundProcess> runs[2];
    for (int run = 0; run < 2; ++run) {
        fs::path bin = dir / (run == 0 ? "guarded-bin" : "variant-bin");
        fs::create_directory(bin);
        fs::create_symlink(run == 0 ? fs::path(support::program_path(program)) : variant / program,
                           bin / program);
        RunOptions options;
        options.work_dir = folders[run];
        options.env = {{"PATH", bin.string() + ":" + DEMO_BINARY_DIR + "/bin" +
                                    (path != nullptr ? ":" + std::string(path) : "")}};
        for (size_t i = 1; i < command.size(); ++i) {
            options.args.push_back(command[i] == TRACE ? traces[run].string() : command[i]);
        }
        runs[run].emplace(command[0] == "strace" ? support::find_on_path("strace")
                                                 : support::program_path(command[0]),
                          options);
    }
    for (std::optional<support::BackgroundProcess> &run : runs) {
        RunResult ended = run->finish(RUN_LIMIT);
        EXPECT_TRUE(ended.exited && !ended.timed_out) << ended.err;
    }
    Compared compared;
    for (bool svg : {false, true}) {
        RunOptions options;
        options.args = {"--compare", traces[0].string(), traces[1].string()};
        if (svg) {
            options.args.insert(options.args.begin() + 1, "--svg");
        }
        RunResult result = run_program("timeline", options);
        EXPECT_EQ(result.status, 0) << result.err;
        (svg ? compared.svg : compared.text) = result.out;
    }
    return compared;
}

// Where the runs part first: the line that names the process, and the lines of the change after
// the common calls before it, each "- " for the first run's, "+ " for the second's.
struct Parting {
    std::string heading;
    std::vector<std::string> change;
};

Parting first_parting(const std::string &text)
{
    Parting parting;
    bool in_block = false;
    for (const std::string &line : support::split_lines(text)) {
        if (line.starts_with("The runs part first in ")) {
            parting.heading = line;
            in_block = true;
        } else if (in_block && (line.starts_with("- ") || line.starts_with("+ "))) {
            parting.change.push_back(line);
        } else if (in_block && !parting.change.empty()) {
            break;
        }
    }
    return parting;
}

// The parent keeps its copies of the pipes' write ends: as built, it closes the four of them after
// its last fork, where the variant goes on at once.
TEST(ExperimentTraces, PollKeepsWriteEndsPartsAtTheParentsCloseOfTheWriteEnds)
{
    fs::path variant = variant_bin("poll-keeps-write-ends");
    if (variant.empty()) {
        return;
    }
    const ScratchDir dir;
    Compared compared = run_and_compare(
        dir, variant, "poll",
        {"strace", "-f", "-ttt", "-o", TRACE, "timeout", "5", "fixed-clock", "3163", "poll", "hi"});
    Parting parting = first_parting(compared.text);
    EXPECT_EQ(parting.heading, "The runs part first in child 0 (poll):") << compared.text;
    ASSERT_EQ(parting.change.size(), 4u) << compared.text;
    for (const std::string &line : parting.change) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(- child 0  close\([0-9]+\) = 0)")))
            << line;
    }
    // The picture of the two, of six lanes each, rings the first close in poll's lane.
    EXPECT_NE(compared.svg.find("<g class=\"marked\"><title>child 0 at "), std::string::npos);
    if (support::have_picture_tools()) {
        support::write_file(dir / "both.svg", compared.svg);
        support::expect_picture_renders(dir / "both.svg");
    }
}

// The SIGCHLD handler is installed with SA_RESTART: the runs part at its installation, with the
// first poll held back as the experiment holds it.
TEST(ExperimentTraces, PollRestartsReadsPartsAtTheHandlersInstallation)
{
    fs::path variant = variant_bin("poll-restarts-reads");
    if (variant.empty()) {
        return;
    }
    const ScratchDir dir;
    Compared compared =
        run_and_compare(dir, variant, "poll",
                        {"fixed-clock", "12592", "strace", "-f", "-ttt", "-o", TRACE, "-e",
                         "inject=poll:delay_enter=1000000:when=1", "poll", "hi"});
    Parting parting = first_parting(compared.text);
    EXPECT_EQ(parting.heading, "The runs part first in parent (poll):") << compared.text;
    ASSERT_EQ(parting.change.size(), 2u) << compared.text;
    EXPECT_TRUE(parting.change[0].starts_with("- parent   rt_sigaction(SIGCHLD, {"));
    EXPECT_EQ(parting.change[0].find("SA_RESTART"), std::string::npos) << parting.change[0];
    EXPECT_TRUE(parting.change[1].starts_with("+ parent   rt_sigaction(SIGCHLD, {"));
    EXPECT_NE(parting.change[1].find("SA_RESTART"), std::string::npos) << parting.change[1];
}

// The copy's write-back is left to the kernel: on a disk that refuses data only at write-back,
// the runs part at the msync that finds the refusal, which the variant never makes.
TEST(ExperimentTraces, MapcopyNoMsyncPartsAtTheMsync)
{
    fs::path variant = variant_bin("mapcopy-no-msync");
    if (variant.empty()) {
        return;
    }
    const ScratchDir dir;
    const ScratchDir guarded;
    const ScratchDir variant_folder;
    std::optional<support::SmallDisk> disks[2];
    const std::vector<fs::path> folders = {guarded.path(), variant_folder.path()};
    for (int run = 0; run < 2; ++run) {
        disks[run].emplace(run == 0 ? guarded : variant_folder, support::DiskKind::quota_fuse);
        if (!disks[run]->error.empty()) {
            support::skip_or_fail_in_ci(disks[run]->error);
            return;
        }
        std::string source;
        while (source.size() < 1 << 20) {
            source += "abcdefg\n";
        }
        support::write_file(folders[run] / "source", source.substr(0, 1 << 20));
    }
    Compared compared = run_and_compare(
        dir, variant, "mapcopy",
        {"strace", "-f", "-ttt", "-o", TRACE, "mapcopy", "source", "disk/copy"}, folders);
    Parting parting = first_parting(compared.text);
    EXPECT_EQ(parting.heading, "The runs part first in mapcopy:") << compared.text;
    ASSERT_FALSE(parting.change.empty()) << compared.text;
    EXPECT_EQ(parting.change[0],
              "- msync(<addr>, 1048576, MS_SYNC) = -1 ENOSPC (No space left on device)");
    EXPECT_EQ(compared.text.find("+ msync("), std::string::npos) << compared.text;
}

} // namespace
