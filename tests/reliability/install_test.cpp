// The install: every part of it into a prefix with a blank, an apostrophe and letters beyond ASCII,
// whose executables load only the C library, whose pages and guides find each other, and which
// scripts/uninstall removes file by file, leaving every other file, whatever the manifest's lines
// hold and wherever a link leads; a prefix holding a newline refused; and the tour, which builds
// all that the install takes.
#include <sys/mount.h>

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::read_file;
using support::run_program;
using support::RunOptions;
using support::ScratchDir;

RunOptions with_args(std::vector<std::string> args)
{
    RunOptions options;
    options.args = std::move(args);
    return options;
}

// "dossier d'été": what `xargs rm` splits at its blank and stops at its apostrophe.
const std::string PREFIX_NAME = "dossier d'\xc3\xa9t\xc3\xa9";

// Installs every part into `prefix`, a component at a time, since each writes a manifest of its own
// into the build (install_manifest_COMPONENT.txt) and leaves the one of a user's whole install as
// it is; returns the lines of those manifests, as a whole install would list them.
std::string install_everything(const fs::path &prefix)
{
    std::string manifest;
    for (const std::string &component : support::split_at_commas(DEMO_INSTALL_COMPONENTS)) {
        auto install =
            run_program(CMAKE_COMMAND, with_args({"--install", DEMO_BUILD_DIR, "--component",
                                                  component, "--prefix", prefix.string()}));
        EXPECT_EQ(install.status, 0) << component << ": " << install.out << install.err;
        std::string lines =
            read_file(fs::path(DEMO_BUILD_DIR) / ("install_manifest_" + component + ".txt"));
        manifest += lines.empty() || lines.ends_with('\n') ? lines : lines + "\n";
    }
    return manifest;
}

TEST(Install, EveryInstalledExecutableLoadsOnlyTheCLibrary)
{
    if (support::sanitized_build()) {
        GTEST_SKIP() << "the sanitizer build loads its own runtime";
    }
    const std::string readelf = support::find_on_path("readelf");
    if (readelf.empty()) {
        support::skip_or_fail_in_ci(
            "readelf is not installed; on Debian: apt-get install binutils");
        return;
    }
    const ScratchDir scratch;
    const fs::path prefix = scratch / PREFIX_NAME;
    install_everything(prefix);
    // The C library and the dynamic loader, named after the architecture.
    const std::set<std::string> allowed = {"libc.so.6", "ld-linux-x86-64.so.2",
                                           "ld-linux-aarch64.so.1"};
    const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    std::vector<std::string> executables;
    for (const auto &entry : fs::directory_iterator(prefix / "bin")) {
        executables.push_back(entry.path().filename().string());
    }
    // The ten programs, the learner's three tools, the drawer, what-if, grade and exercise.
    EXPECT_EQ(executables.size(), support::program_names().size() + 7);
    for (const std::string &name : executables) {
        SCOPED_TRACE(name);
        if (read_file(prefix / "bin" / name).starts_with("#!")) {
            continue;
        }
        auto dynamic = run_program(readelf, with_args({"-d", (prefix / "bin" / name).string()}));
        ASSERT_EQ(dynamic.status, 0) << dynamic.err;
        std::vector<std::string> libraries;
        for (std::sregex_iterator it(dynamic.out.begin(), dynamic.out.end(), needed), end;
             it != end; ++it) {
            libraries.push_back((*it)[1]);
        }
        EXPECT_NE(std::find(libraries.begin(), libraries.end(), "libc.so.6"), libraries.end());
        for (const std::string &library : libraries) {
            EXPECT_TRUE(allowed.contains(library)) << name << " needs " << library;
        }
    }
}

// Every program and tool has its page; a page's guide is installed where its SEE ALSO says; every
// relative link of a guide (a picture, another guide, a page) reaches an installed file.
TEST(Install, PagesAndGuidesFindEachOtherInTheInstalledCopy)
{
    const ScratchDir scratch;
    const fs::path prefix = scratch / PREFIX_NAME;
    install_everything(prefix);
    std::vector<std::string> named = support::program_names();
    named.insert(named.end(), {"exercise", "fail-call", "fixed-clock", "grade", "quota-fs",
                               "timeline", "what-if"});
    for (const std::string &name : named) {
        EXPECT_TRUE(fs::exists(prefix / "share/man/man1" / (name + ".1"))) << name;
    }

    const std::regex guide_path(R"(^\.Pa (share/doc/systems-demo/\S+)$)", std::regex::multiline);
    int guides_named = 0;
    for (const auto &page : fs::directory_iterator(prefix / "share/man/man1")) {
        const std::string text = read_file(page.path());
        for (std::sregex_iterator it(text.begin(), text.end(), guide_path), end; it != end; ++it) {
            EXPECT_TRUE(fs::is_regular_file(prefix / (*it)[1].str()))
                << page.path().filename() << " names " << (*it)[1];
            ++guides_named;
        }
    }
    EXPECT_GE(guides_named, static_cast<int>(support::program_names().size()));

    const fs::path docs = prefix / "share/doc/systems-demo";
    const std::regex link(R"(\]\(([^)#\s]+)(#[^)]*)?\))");
    int guides = 0;
    for (const auto &entry : fs::recursive_directory_iterator(docs)) {
        if (entry.path().extension() != ".md") {
            continue;
        }
        ++guides;
        const std::string text = read_file(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1];
            if (target.find("://") != std::string::npos) {
                continue;
            }
            EXPECT_TRUE(fs::exists(entry.path().parent_path() / target))
                << fs::relative(entry.path(), docs) << " links to " << target;
        }
    }
    EXPECT_GE(guides, 8);
}

// The installed what-if lists what the clone's lists, and runs an experiment of the installed
// sources on the installed programs, its variant built in the user's cache folder.
TEST(Install, WhatIfRunsAnExperimentOfTheInstalledCopy)
{
    const ScratchDir scratch;
    const fs::path prefix = scratch / PREFIX_NAME;
    install_everything(prefix);
    const std::string what_if = (prefix / "bin" / "what-if").string();
    auto listed = run_program(what_if, with_args({"--list"}));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, run_program(support::program_path("what-if"), with_args({"--list"})).out);
    // The experiments' outcomes are the default build's, and what-if runs from no other.
    const std::string settings = read_file(fs::path(DEMO_BUILD_DIR) / "what-if-build.txt");
    if (settings.find("\nkind default\n") == std::string::npos) {
        GTEST_SKIP() << "what-if runs its experiments from the default build alone";
    }

    const fs::path experiment = prefix / "share/systems-demo/source/stacks/what-if/nodestack-here";
    support::write_file(experiment.string() + ".sh",
                        "# what-if: the program is a variant\n"
                        "# program: nodestack\n"
                        "# reason: a variant is built apart.\n"
                        "# guarded:\n#   installed\n#   in an empty folder\n"
                        "# variant:\n#   in the cache\n#   in an empty folder\n"
                        "case $(readlink -f \"$WHAT_IF_BIN/nodestack\") in\n"
                        "\"$(readlink -f \"$WHAT_IF_TOOLS\")\"/nodestack) echo installed ;;\n"
                        "\"$XDG_CACHE_HOME\"/systems-demo/what-if/*) echo in the cache ;;\n"
                        "esac\n"
                        "[ -z \"$(ls)\" ] && echo in an empty folder\n");
    support::write_file(experiment.string() + ".patch",
                        "diff --git a/stacks/note.txt b/stacks/note.txt\n"
                        "new file mode 100644\n"
                        "--- /dev/null\n"
                        "+++ b/stacks/note.txt\n"
                        "@@ -0,0 +1 @@\n"
                        "+a variant\n");
    RunOptions options = with_args({"nodestack-here"});
    options.env = {{"XDG_CACHE_HOME", (scratch / "cache").string()}};
    options.timeout = std::chrono::seconds(200);
    auto run = run_program(what_if, options);
    EXPECT_EQ(run.out, "== nodestack as built\n"
                       " * installed\n"
                       "   in an empty folder\n"
                       "== nodestack without the guard: the program is a variant\n"
                       " * in the cache\n"
                       "   in an empty folder\n"
                       "reason: a variant is built apart.\n");
    EXPECT_EQ(run.status, 0) << run.err;
}

// The installed exercise lists what the clone's lists and starts an exercise from the installed
// sources, naming the installed guide; the installed grade finds the exercise's cases there.
TEST(Install, ExerciseStartsFromTheInstalledCopy)
{
    const ScratchDir scratch;
    const fs::path prefix = scratch / PREFIX_NAME;
    install_everything(prefix);
    const std::string exercise = (prefix / "bin" / "exercise").string();
    auto listed = run_program(exercise, with_args({"--list"}));
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              run_program(support::program_path("exercise"), with_args({"--list"})).out);
    ASSERT_NE(listed.out, "");
    const std::string name = listed.out.substr(0, listed.out.find(' '));

    RunOptions start = with_args({"start", name, "copy"});
    start.work_dir = scratch.path();
    start.timeout = std::chrono::seconds(120);
    auto started = run_program(exercise, start);
    ASSERT_EQ(started.status, 0) << started.out << started.err;
    const std::regex guide_line("\\nWhat to change and why: \"Change it\" in (.*)\\n");
    std::smatch guide;
    ASSERT_TRUE(std::regex_search(started.out, guide, guide_line)) << started.out;
    EXPECT_TRUE(fs::is_regular_file(guide[1].str())) << guide[1];
    EXPECT_TRUE(guide[1].str().starts_with((prefix / "share/doc/systems-demo/").string()));
    EXPECT_FALSE(fs::is_empty(scratch / "copy" / "bin"));

    auto cases =
        run_program((prefix / "bin" / "grade").string(), with_args({"--exercise", name, "--list"}));
    EXPECT_EQ(cases.status, 0) << cases.err;
    EXPECT_EQ(
        cases.out,
        run_program(support::program_path("grade"), with_args({"--exercise", name, "--list"})).out);
}

// What the uninstall says at its end.
std::string removed_line(size_t count, const fs::path &manifest)
{
    return "uninstall: removed " + std::to_string(count) + " files of " + manifest.string() + "\n";
}

// Every installed file goes and nothing else, what `xargs rm` split at the blank would remove (the
// folder's first word, beside the prefix) nor a folder that the install did not make: also where
// the prefix lies under a folder named as one of the install's own, and from a manifest whose lines
// end in CRLF.
TEST(Uninstall, RemovesEveryFileOfTheManifestAndNothingElse)
{
    struct Case {
        const char *what;
        std::string prefix; // under the scratch folder
        bool crlf;
    };
    const Case cases[] = {
        {"a prefix of its own", PREFIX_NAME, false},
        {"a prefix under another lib/systems-demo", "lib/systems-demo/" + PREFIX_NAME, false},
        {"a prefix under another share/doc/systems-demo", "share/doc/systems-demo/x", false},
        {"CRLF line ends", PREFIX_NAME, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir scratch;
        const fs::path prefix = scratch / c.prefix;
        const std::string lines = install_everything(prefix);
        const std::vector<std::string> installed = support::split_lines(lines);
        ASSERT_GE(installed.size(), 30u);
        scratch.write("dossier", "a user's file");
        support::write_file(prefix / "bin" / "mine", "a user's program");
        std::string manifest_text;
        for (const std::string &line : installed) {
            manifest_text += line + (c.crlf ? "\r\n" : "\n");
        }
        support::write_file(scratch / "manifest.txt", manifest_text);

        auto result = run_program(UNINSTALL, with_args({(scratch / "manifest.txt").string()}));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, removed_line(installed.size(), scratch / "manifest.txt"));
        for (const std::string &path : installed) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        }
        EXPECT_EQ(scratch.read("dossier"), "a user's file");
        EXPECT_EQ(read_file(prefix / "bin" / "mine"), "a user's program");
        // The install's own folders go once empty; the others stay, as the install may not have
        // made them.
        EXPECT_FALSE(fs::exists(prefix / "lib/systems-demo"));
        EXPECT_FALSE(fs::exists(prefix / "share/doc/systems-demo"));
        EXPECT_FALSE(fs::exists(prefix / "share/systems-demo"));
        EXPECT_TRUE(fs::is_directory(prefix / "share/man/man1"));
        EXPECT_TRUE(fs::is_directory(prefix / "lib"));
    }
}

// Lines that are no file of the install: each is taken whole, and only a file is removed; a line
// that names no file ends the run with status 1.
TEST(Uninstall, TakesEachLineWholeAndLeavesWhatIsNoFile)
{
    const ScratchDir scratch;
    const fs::path folder = scratch / "lib/systems-demo/sub";
    fs::create_directories(folder);
    const char *names[] = {"a*",     "ab",    " lead", "lead", "back\\slash", "it's \"quoted\"",
                           "notes ", "notes", "crlf",  "twice"};
    for (const char *name : names) {
        support::write_file(folder / name, name);
    }
    fs::create_directory(folder / "a folder");
    fs::create_symlink(folder / "ab", folder / "link");
    fs::create_directories(scratch / "elsewhere");
    support::write_file(scratch / "elsewhere/file", "a user's file");
    struct Case {
        const char *what;
        std::string lines;
        std::vector<std::string> gone;
        std::string err;
        int status;
    };
    const std::string f = folder.string() + "/";
    const Case cases[] = {
        {"a pattern, taken as it is", f + "a*\n", {"a*"}, "", 0},
        {"a leading blank", f + " lead\n", {" lead"}, "", 0},
        {"a trailing blank", f + "notes \n", {"notes "}, "", 0},
        {"a backslash", f + "back\\slash\n", {"back\\slash"}, "", 0},
        {"quotes", f + "it's \"quoted\"\n", {"it's \"quoted\""}, "", 0},
        {"a CRLF line end", f + "crlf\r\n", {"crlf"}, "", 0},
        {"a line given twice, one file", f + "twice\n" + f + "twice\n", {"twice"}, "", 0},
        {"a link, not what it leads to", f + "link\n", {"link"}, "", 0},
        {"a folder", f + "a folder\n", {}, "uninstall: not a file, left: " + f + "a folder\n", 1},
        {"a file already gone", f + "none\n", {}, "uninstall: already gone: " + f + "none\n", 1},
        {"an empty line", f + "ab\n\n", {"ab"}, "uninstall: an empty line names no file\n", 1},
        {"a path in no folder of the install",
         (scratch / "elsewhere/file").string() + "\n" + f + "lead\n",
         {"lead"},
         "uninstall: not in a folder of the install under " + scratch.path().string() +
             ", left: " + (scratch / "elsewhere/file").string() + "\n",
         1},
    };
    std::set<std::string> gone;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        support::write_file(scratch / "manifest.txt", c.lines);
        auto result = run_program(UNINSTALL, with_args({(scratch / "manifest.txt").string()}));
        EXPECT_EQ(result.out, removed_line(c.gone.size(), scratch / "manifest.txt"));
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, c.status);
        gone.insert(c.gone.begin(), c.gone.end());
        for (const char *name : names) {
            EXPECT_EQ(fs::exists(fs::symlink_status(folder / name)), !gone.contains(name)) << name;
        }
        EXPECT_TRUE(fs::exists(folder / "a folder"));
        EXPECT_EQ(scratch.read("elsewhere/file"), "a user's file");
    }
}

// A prefix that holds a newline would split each line of the manifest in two, the first half
// naming a file beside the prefix: the install refuses it, and a manifest split so (as an older
// install wrote it) is refused whole, with nothing removed.
TEST(Uninstall, RefusesAManifestThatANewlineSplit)
{
    const ScratchDir scratch;
    scratch.write("apps", "my notes\n");
    const std::string split = (scratch / "apps").string() + "\nv2";
    auto install = run_program(CMAKE_COMMAND, with_args({"--install", DEMO_BUILD_DIR, "--component",
                                                         "guides", "--prefix", split}));
    EXPECT_NE(install.status, 0);
    EXPECT_NE(install.err.find("The install prefix holds a newline"), std::string::npos)
        << install.err;
    EXPECT_FALSE(fs::exists(split));

    support::write_file(scratch / "manifest.txt",
                        split + "/bin/poll\n" + split + "/share/man/man1/poll.1\n");
    auto result = run_program(UNINSTALL, with_args({(scratch / "manifest.txt").string()}));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "uninstall: " + (scratch / "manifest.txt").string() +
                              ":2: not an absolute path, so the manifest cannot be read whole (a "
                              "prefix holding a newline splits each path in two); nothing is "
                              "removed\n");
    EXPECT_EQ(scratch.read("apps"), "my notes\n");
}

// A folder of the install that the user replaced by a link to a folder of their own: the files
// there that bear installed names are the user's, and stay; a prefix that is itself a link is
// followed, as the install followed it.
TEST(Uninstall, FollowsNoLinkOutOfThePrefix)
{
    const ScratchDir scratch;
    fs::create_directory(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "prefix");
    const fs::path prefix = scratch / "prefix";
    const std::vector<std::string> installed = support::split_lines(install_everything(prefix));
    const fs::path guides = prefix / "share/doc/systems-demo/pipe_watchers";
    const std::vector<std::string> kept = {(guides / "README.md").string(),
                                           (guides / "structure.svg").string()};
    fs::remove_all(guides);
    fs::create_directory(scratch / "mine");
    for (const std::string &path : kept) {
        support::write_file(scratch / "mine" / fs::path(path).filename(), "a user's file");
    }
    fs::create_directory_symlink(scratch / "mine", guides);
    std::string lines;
    for (const std::string &path : installed) {
        lines += path + "\n";
    }
    support::write_file(scratch / "manifest.txt", lines);

    auto result = run_program(UNINSTALL, with_args({(scratch / "manifest.txt").string()}));
    EXPECT_EQ(result.status, 1);
    std::string err;
    size_t left = 0;
    for (const std::string &path : installed) {
        if (path.starts_with(guides.string() + "/")) {
            err += "uninstall: reached through a link that leads out of " + prefix.string() +
                   ", left: " + path + "\n";
            ++left;
        }
    }
    EXPECT_EQ(result.err, err);
    EXPECT_EQ(result.out, removed_line(installed.size() - left, scratch / "manifest.txt"));
    for (const std::string &path : kept) {
        EXPECT_EQ(read_file(scratch / "mine" / fs::path(path).filename()), "a user's file");
    }
    EXPECT_FALSE(fs::exists(scratch / "real/bin/poll"));
}

// A file that cannot be removed (a mount point, busy) is said by rm and ends the script with status
// 1, while the other lines are still removed.
TEST(Uninstall, EndsWithStatusOneWhenARemovalFails)
{
    const ScratchDir scratch;
    fs::create_directory(scratch / "bin");
    const fs::path busy = scratch / "bin/busy";
    scratch.write("bin/busy", "mounted on itself");
    scratch.write("bin/free", "removable");
    if (mount(busy.c_str(), busy.c_str(), nullptr, MS_BIND, nullptr) == -1) {
        support::skip_or_fail_in_ci(std::string("cannot bind-mount a file: ") + strerror(errno));
        return;
    }
    support::write_file(scratch / "manifest.txt",
                        busy.string() + "\n" + (scratch / "bin/free").string() + "\n");
    auto result = run_program(UNINSTALL, with_args({(scratch / "manifest.txt").string()}));
    umount2(busy.c_str(), MNT_DETACH);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(busy.string()), std::string::npos) << result.err;
    EXPECT_EQ(result.out, removed_line(1, scratch / "manifest.txt"));
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_FALSE(fs::exists(scratch / "bin/free"));
}

// Whatever the install copies from the build is built by the tour, so that the install works after
// the tour's workflow alone: each such file is among the inputs that ninja knows the tour to need.
TEST(Install, TakesOnlyWhatTheTourBuilds)
{
    if (std::string(CMAKE_GENERATOR) != "Ninja") {
        GTEST_SKIP() << "only a Ninja build can be asked for a target's inputs";
    }
    auto inputs =
        run_program(CMAKE_MAKE_PROGRAM, with_args({"-C", DEMO_BUILD_DIR, "-t", "inputs", "tour"}));
    ASSERT_EQ(inputs.status, 0) << inputs.err;
    std::set<std::string> needed;
    for (const std::string &line : support::split_lines(inputs.out)) {
        needed.insert((fs::path(DEMO_BUILD_DIR) / line).lexically_normal().string());
    }
    const std::string build = fs::path(DEMO_BUILD_DIR).lexically_normal().string();
    const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    const std::regex installed_file("\"(" + std::regex_replace(build, special, "\\$&") +
                                    "/[^\"$]+)\"");
    int taken = 0;
    for (const auto &entry : fs::recursive_directory_iterator(DEMO_BUILD_DIR)) {
        if (entry.path().filename() != "cmake_install.cmake") {
            continue;
        }
        const std::string script = read_file(entry.path());
        for (std::sregex_iterator it(script.begin(), script.end(), installed_file), end; it != end;
             ++it) {
            const std::string path = (*it)[1];
            // The scripts name the build's own files too: the manifests and the other scripts.
            if (path.ends_with(".cmake") || path.ends_with(".txt") || fs::is_directory(path)) {
                continue;
            }
            EXPECT_TRUE(needed.contains(path)) << path << " is installed but not built by the tour";
            ++taken;
        }
    }
    EXPECT_GE(taken, static_cast<int>(support::program_names().size()) + 5);
}

} // namespace
