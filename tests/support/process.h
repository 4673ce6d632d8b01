// Runs a built program the way a user would, in a folder of its own, and captures what it prints.
#pragma once

#include <sys/types.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support {

// A fresh temporary folder, removed with everything in it when the object goes.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
    void write(std::string_view name, std::string_view contents) const;
    std::string read(std::string_view name) const;

  private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path &path);
void write_file(const std::filesystem::path &path, std::string_view contents);

// One call that the call-failure library makes fail; see tools/fail-call-preload.cpp for the
// meaning.
struct Failure {
    std::string call;
    std::string error = "EIO";
    long at = 1;
    long times = 1;
    long size = -1; // malloc and calloc: count only requests of this size; -1 counts every one
    bool short_write = false;  // write: the chosen uses write half their bytes instead of failing
    int raise_after_eintr = 0; // a signal raised whenever a poll or read returns EINTR
};

struct RunOptions {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env; // added to the test's own environment
    std::vector<std::string> preload;                     // shared libraries for LD_PRELOAD
    std::filesystem::path work_dir; // empty: a fresh scratch folder, removed afterwards
    // Files written into the working folder before the program starts: name, contents.
    std::vector<std::pair<std::string, std::string>> files;
    // Standard output goes to this file (such as /dev/full; a relative path is in the working
    // folder) instead of being captured, or is closed.
    std::filesystem::path stdout_path;
    bool close_stdout = false;
    // Standard input (else /dev/null) and standard error (else captured) closed as well.
    bool close_stdin = false;
    bool close_stderr = false;
    // The largest file in bytes that the program may write (the soft limit, as `ulimit -S -f`);
    // -1: no limit.
    long file_size_limit = -1;
    std::chrono::milliseconds timeout{10'000};

    RunOptions &fixed_clock(long seconds);
    RunOptions &fail(const Failure &failure);
    // Just before the program's `at`th fopen, `replacement` is renamed to the path being opened.
    RunOptions &swap_file_at(long at, const std::filesystem::path &replacement);
    // When the program first asks for a mapping's pages to be made present for writing (madvise
    // with MADV_POPULATE_WRITE), the file at `path` is cut to `size` bytes.
    RunOptions &shrink_file_at_populate(const std::filesystem::path &path, long size);
};

struct RunResult {
    std::string out;
    std::string err;
    bool exited = false; // exited normally; then status holds the exit status
    int status = -1;
    int signal = 0; // the signal that ended it, if one did
    bool timed_out = false;
};

// The built program of that name, in the build's bin/ folder; a name with a slash is a path
// already.
std::string program_path(std::string_view name);

// The first executable named `command` in the folders of PATH, as a shell finds it; empty when
// there is none.
std::string find_on_path(std::string_view command);

// Runs the program to its end, or until the time limit, after which its whole process group is
// killed. It waits too for any process that still holds its output open.
RunResult run_program(std::string_view name, const RunOptions &options = {});

// A program started in its own process group, whose output is read as it comes.
class BackgroundProcess {
  public:
    BackgroundProcess(std::string_view name, const RunOptions &options);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;

    pid_t pid() const { return pid_; }
    const std::filesystem::path &work_dir() const { return work_dir_; }
    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }

    // Reads output until `done` holds for standard output or the time runs out; tells which.
    template <typename Predicate>
    bool wait_for_output(Predicate done, std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done(out_)) {
            if (!pump(deadline)) {
                return done(out_);
            }
        }
        return true;
    }
    bool wait_for(std::string_view text, std::chrono::milliseconds limit)
    {
        return wait_for_output(
            [text](const std::string &out) { return out.find(text) != std::string::npos; }, limit);
    }

    // Reads whatever output is ready within `limit`.
    void drain(std::chrono::milliseconds limit);

    // Waits for the program to end by itself, up to `limit`, then kills its process group.
    RunResult finish(std::chrono::milliseconds limit);
    // Sends `signal` to the process group and collects the result.
    RunResult stop(int signal = SIGTERM);

  private:
    bool pump(std::chrono::steady_clock::time_point deadline);
    RunResult collect(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<ScratchDir> own_dir_; // the scratch folder, when none was given
    std::filesystem::path work_dir_;
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    bool reaped_ = false;
    RunResult result_;
};

// Paths of the preload libraries, and whether this is the sanitizer build.
std::string fixed_clock_library();
std::string call_failure_library();
std::string file_swap_library();
std::string shrink_file_library();
// A test program that makes one named C library call, for proving the preload libraries.
std::string call_probe_path();
bool sanitized_build();
// The coverage build, whose programs read and write their counts at exit.
bool coverage_build();
// ASAN_OPTIONS for a sanitized program that something else preloads into (as stdbuf does).
std::string asan_options_allowing_preload();
// The items of a list that the build passes as one text, separated by commas.
std::vector<std::string> split_at_commas(std::string_view list);
// The lines of a text, each without its line feed; a last line without one is a line too, and a
// text that ends in a line feed has no empty line after it.
std::vector<std::string> split_lines(std::string_view text);
// The names of the ten programs, as the build knows them.
std::vector<std::string> program_names();

} // namespace support
