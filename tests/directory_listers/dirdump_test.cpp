// dirdump end to end: its lines against the test's own reading of the same folder, and its
// failures: "diropen", "readdir" after the lines read before it and "closedir", each with status 1,
// and output lost on the way out with status 2.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lost_output.h"
#include "process.h"
#include "run_checks.h"

namespace {

namespace fs = std::filesystem;
using support::expect_end;
using support::Failure;
using support::run_program;
using support::RunOptions;
using support::ScratchDir;
using support::write_file;

// The entry lines of `path` as readdir gives them to the test, in the platform's order.
std::vector<std::string> entry_lines(const fs::path &path)
{
    std::vector<std::string> lines;
    DIR *directory = opendir(path.c_str());
    if (directory == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return lines;
    }
    while (const dirent *entry = readdir(directory)) {
        lines.push_back(std::to_string(entry->d_ino) + " - " + entry->d_name + " [" +
                        std::to_string(entry->d_type) + "] " + std::to_string(entry->d_reclen) +
                        "\n");
    }
    closedir(directory);
    return lines;
}

std::string joined(const std::vector<std::string> &lines, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count && i < lines.size(); ++i) {
        text += lines[i];
    }
    return text;
}

// A folder with entries of several types and names that a format string or a terminal would
// mangle.
void make_fixture(const ScratchDir &scratch)
{
    fs::create_directory(scratch / "mixed");
    scratch.write("mixed/plain", "text");
    scratch.write("mixed/\x01\x7f\xff bytes\t", "");
    scratch.write("mixed/%s%n%d", "");
    scratch.write("mixed/" + std::string(255, 'n'), "");
    fs::create_directory(scratch / "mixed/folder");
    fs::create_symlink("plain", scratch / "mixed/link");
    ASSERT_EQ(mkfifo((scratch / "mixed/fifo").c_str(), 0600), 0);
    fs::create_directory(scratch / "empty");
    scratch.write("file", "not a folder");
}

TEST(Dirdump, PrintsEveryEntryAsReaddirReturnsIt)
{
    ScratchDir scratch;
    make_fixture(scratch);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        fs::path dumped;
    };
    const Case cases[] = {
        {"a folder with every kind of entry", {"mixed"}, scratch / "mixed"},
        {"further arguments ignored", {"mixed", "empty"}, scratch / "mixed"},
        {"an empty folder", {"empty"}, scratch / "empty"},
        {"the root by default", {}, "/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.args = c.args;
        options.work_dir = scratch.path();
        auto result = run_program("dirdump", options);
        std::vector<std::string> expected = entry_lines(c.dumped);
        expect_end(result, joined(expected, expected.size()), 0);
    }
    EXPECT_EQ(entry_lines(scratch / "empty").size(), 2u);
}

TEST(Dirdump, ReportsWhatItCannotOpenReadOrClose)
{
    ScratchDir scratch;
    make_fixture(scratch);
    std::vector<std::string> mixed = entry_lines(scratch / "mixed");
    ASSERT_GT(mixed.size(), 3u);
    struct Case {
        const char *name;
        const char *arg;
        std::vector<Failure> failures;
        std::string out;
        const char *err;
    };
    const Case cases[] = {
        {"a missing folder", "missing", {}, "", "diropen: No such file or directory\n"},
        {"a regular file", "file", {}, "", "diropen: Not a directory\n"},
        {"an empty argument", "", {}, "", "diropen: No such file or directory\n"},
        {"a read that fails",
         "mixed",
         {{.call = "readdir", .at = 3}},
         joined(mixed, 2),
         "readdir: Input/output error\n"},
        {"a close that fails",
         "mixed",
         {{.call = "closedir", .error = "EBADF"}},
         joined(mixed, mixed.size()),
         "closedir: Bad file descriptor\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.args = {c.arg};
        options.work_dir = scratch.path();
        for (const Failure &failure : c.failures) {
            options.fail(failure);
        }
        expect_end(run_program("dirdump", options), c.out, 1, c.err);
    }
}

// A folder whose dump is one byte longer than the 4096-byte stream buffer: the write fails at the
// last line feed and leaves the buffer empty, so the final flush succeeds and only the failed
// printf still has the reason in errno.
fs::path one_past_the_buffer(const ScratchDir &scratch)
{
    fs::path folder = scratch / "brim";
    fs::create_directory(folder);
    auto dump_size = [&folder] {
        std::vector<std::string> lines = entry_lines(folder);
        return joined(lines, lines.size()).size();
    };
    for (int i = 10; dump_size() < 3850; ++i) {
        write_file(folder / (std::to_string(i) + std::string(90, 'x')), "");
    }
    // From 77 bytes on, a name's record length has three digits up to the longest name, so each
    // longer name adds exactly one byte to the dump.
    fs::path last = folder / std::string(77, 'y');
    write_file(last, "");
    for (size_t length = 78; dump_size() < 4097 && length <= 255; ++length) {
        fs::path longer = folder / std::string(length, 'y');
        fs::rename(last, longer);
        last = longer;
    }
    return folder;
}

TEST(Dirdump, ReportsOutputThatCannotBeWritten)
{
    ScratchDir scratch;
    make_fixture(scratch);
    fs::path brim = one_past_the_buffer(scratch);
    std::vector<std::string> brim_lines = entry_lines(brim);
    ASSERT_EQ(joined(brim_lines, brim_lines.size()).size(), 4097u);
    struct Case {
        const char *name;
        fs::path folder;
        std::vector<Failure> failures;
    };
    const Case cases[] = {
        {"an empty folder", "empty", {}},
        {"a buffer's worth", brim, {}},
        // The lines that a failed read leaves standing are lost as well, and that is the report.
        {"a read that fails", "mixed", {{.call = "readdir", .at = 3}}},
    };
    for (const Case &c : cases) {
        for (const support::LostOutput &lost : support::LOST_OUTPUTS) {
            SCOPED_TRACE(std::string(c.name) + " into " + lost.what);
            RunOptions options;
            options.args = {c.folder};
            options.work_dir = scratch.path();
            support::lose_output(options, lost);
            for (const Failure &failure : c.failures) {
                options.fail(failure);
            }
            expect_end(run_program("dirdump", options), "", 2, support::stdout_report(lost));
        }
    }
}

} // namespace
