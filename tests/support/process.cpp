/*
 * Runs programs as child processes for tests and collects their output and the way they ended. The
 * RunOptions methods queue preload libraries and the variables that steer them; environment_for
 * merges these into the environment that the BackgroundProcess constructor passes to execve. From
 * then on pump is the one place that reads the two pipes, and collect, behind finish and stop,
 * loops over it, reaps the child and keeps the result. Each child leads its own process group, so
 * signals go to the group, and none may be sent once the child is reaped.
 */
#include "process.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char **environ;

namespace support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

ScratchDir::ScratchDir()
{
    std::string pattern = (fs::temp_directory_path() / "demo-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so the pattern must be a writable string, and it
    // holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
    }
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // A destructor must not throw, so a folder that cannot be removed is left behind silently.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDir::write(std::string_view name, std::string_view contents) const
{
    write_file(path_ / name, contents);
}

std::string ScratchDir::read(std::string_view name) const
{
    return read_file(path_ / name);
}

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream contents;
    // For an empty file this sets the fail bit of `contents`, which does no harm: str() still
    // gives an empty string.
    contents << in.rdbuf();
    return contents.str();
}

void write_file(const fs::path &path, std::string_view contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

RunOptions &RunOptions::fixed_clock(long seconds)
{
    preload.push_back(fixed_clock_library());
    env.emplace_back("FIXED_TIME", std::to_string(seconds));
    return *this;
}

RunOptions &RunOptions::fail(const Failure &failure)
{
    preload.push_back(call_failure_library());
    env.emplace_back("FAIL_CALL", failure.call);
    env.emplace_back("FAIL_ERRNO", failure.error);
    env.emplace_back("FAIL_AT", std::to_string(failure.at));
    env.emplace_back("FAIL_TIMES", std::to_string(failure.times));
    // Variables for settings that are not in use are left out, not set to a neutral value; a size
    // of 0 counts as a setting.
    if (failure.size >= 0) {
        env.emplace_back("FAIL_SIZE", std::to_string(failure.size));
    }
    if (failure.short_write) {
        env.emplace_back("FAIL_SHORT", "1");
    }
    if (failure.raise_after_eintr != 0) {
        env.emplace_back("FAIL_RAISE_AFTER_EINTR", std::to_string(failure.raise_after_eintr));
    }
    return *this;
}

// `at` counts the program's fopen calls from 1. The rename happens inside the program, so a
// relative `replacement` is looked up from its working folder.
RunOptions &RunOptions::swap_file_at(long at, const fs::path &replacement)
{
    preload.push_back(file_swap_library());
    env.emplace_back("SWAP_AT", std::to_string(at));
    env.emplace_back("SWAP_FROM", replacement.string());
    return *this;
}

RunOptions &RunOptions::shrink_file_at_populate(const fs::path &path, long size)
{
    preload.push_back(shrink_file_library());
    env.emplace_back("SHRINK_FILE", path.string());
    env.emplace_back("SHRINK_TO", std::to_string(size));
    return *this;
}

std::string program_path(std::string_view name)
{
    // A name with a slash, such as a result of find_on_path, is taken as a path. A relative one is
    // resolved after the child's chdir, so from the working folder and not from the test's.
    if (name.find('/') != std::string_view::npos) {
        return std::string(name);
    }
    return std::string(DEMO_BIN_DIR) + "/" + std::string(name);
}

std::string find_on_path(std::string_view command)
{
    const char *path = getenv("PATH");
    std::istringstream folders(path == nullptr ? "" : path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) {
            continue;
        }
        const std::string candidate = (fs::path(folder) / command).string();
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

std::string call_probe_path()
{
    return CALL_PROBE;
}
std::string fixed_clock_library()
{
    return FIXED_CLOCK_LIB;
}
std::string call_failure_library()
{
    return CALL_FAILURE_LIB;
}
std::string file_swap_library()
{
    return FILE_SWAP_LIB;
}
std::string shrink_file_library()
{
    return SHRINK_FILE_LIB;
}
bool sanitized_build()
{
    return DEMO_SANITIZED != 0;
}
bool coverage_build()
{
    return DEMO_COUNTED != 0;
}

std::string asan_options_allowing_preload()
{
    // The sanitizer runtime insists on coming first unless told that a preload is intended.
    const char *asan = getenv("ASAN_OPTIONS");
    // Options already set are kept in front: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    return (asan == nullptr ? "" : std::string(asan) + ":") + "verify_asan_link_order=0";
}
// A separator ends an item, so one at the very end adds no empty item, while two in a row do:
// "a,,b," gives "a", "" and "b". An empty text gives no items.
static std::vector<std::string> split_at(std::string_view text, char separator)
{
    std::vector<std::string> items;
    while (!text.empty()) {
        std::string_view::size_type end = text.find(separator);
        items.emplace_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return items;
}
std::vector<std::string> split_at_commas(std::string_view list)
{
    return split_at(list, ',');
}
std::vector<std::string> split_lines(std::string_view text)
{
    return split_at(text, '\n');
}
std::vector<std::string> program_names()
{
    return split_at_commas(DEMO_PROGRAM_LIST);
}

namespace {

// The test's environment with the options' variables set on top of it.
std::vector<std::string> environment_for(const RunOptions &options)
{
    std::vector<std::pair<std::string, std::string>> extra = options.env;
    if (!options.preload.empty()) {
        // ld.so splits LD_PRELOAD at blanks as well as colons, so a build folder whose path has a
        // blank would break every path there: the libraries go by name, found through
        // LD_LIBRARY_PATH, which is split at colons alone.
        std::string names;
        std::string folders;
        for (const std::string &library : options.preload) {
            const fs::path path(library);
            // /b/one.so and /b/two.so give the names "one.so:two.so" and the folders "/b:/b", in
            // the order in which the options were added.
            names += (names.empty() ? "" : ":") + path.filename().string();
            if (path.has_parent_path()) {
                folders += (folders.empty() ? "" : ":") + path.parent_path().string();
            }
        }
        extra.emplace_back("LD_PRELOAD", names);
        extra.emplace_back("LD_LIBRARY_PATH", folders);
        if (sanitized_build()) {
            extra.emplace_back("ASAN_OPTIONS", asan_options_allowing_preload());
        }
    }
    std::vector<std::string> result;
    // An inherited variable that the options also set is dropped here, because with two entries of
    // one name the program could see the old value.
    for (char **entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::string_view key = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto &[name, value] : extra) {
            replaced = replaced || name == key;
        }
        if (!replaced) {
            result.emplace_back(text);
        }
    }
    for (const auto &[name, value] : extra) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// The pointers lead into `strings`, which must stay alive and unchanged until execve has used
// them. The null at the end is how execve finds the end of the list.
std::vector<char *> pointers_to(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (std::string &text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

BackgroundProcess::BackgroundProcess(std::string_view name, const RunOptions &options)
{
    if (options.work_dir.empty()) {
        own_dir_ = std::make_unique<ScratchDir>();
        work_dir_ = own_dir_->path();
    } else {
        work_dir_ = options.work_dir;
    }
    for (const auto &[file_name, contents] : options.files) {
        write_file(work_dir_ / file_name, contents);
    }

    // All strings and pointer lists are built before the fork: in the child of a process with
    // several threads, allocating memory is not among the calls that POSIX allows.
    std::string path = program_path(name);
    std::vector<std::string> arguments{path};
    arguments.insert(arguments.end(), options.args.begin(), options.args.end());
    std::vector<std::string> environment = environment_for(options);
    std::vector<char *> argv = pointers_to(arguments);
    std::vector<char *> envp = pointers_to(environment);
    std::string dir = work_dir_.string();
    // An absolute stdout_path, such as /dev/full, replaces the folder in this join; a relative one
    // lands in the working folder.
    std::string out_path = (work_dir_ / options.stdout_path).string();

    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps these ends out of other programs that the test starts, which would
    // otherwise hold a pipe open and delay its end. The copies that dup2 makes in the child lose
    // the flag.
    if (pipe2(out_pipe, O_CLOEXEC) == -1 || pipe2(err_pipe, O_CLOEXEC) == -1) {
        throw std::runtime_error("pipe2: " + std::string(strerror(errno)));
    }
    pid_ = fork();
    if (pid_ == -1) {
        throw std::runtime_error("fork: " + std::string(strerror(errno)));
    }
    if (pid_ == 0) {
        // A group of its own, so that a time-out can kill the program together with its children.
        setpgid(0, 0);
        int null_fd = open("/dev/null", O_RDONLY);
        int out_fd = out_pipe[1];
        // With a file as standard output nothing holds the pipe's write end after execve, so the
        // parent soon sees its end and the collected output stays empty.
        if (!options.stdout_path.empty()) {
            out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        // Exit status 126 marks a failed set-up and 127 a failed execve, the numbers a shell uses
        // for a command that it cannot run or find.
        if (null_fd == -1 || out_fd == -1 || dup2(null_fd, 0) == -1 || dup2(out_fd, 1) == -1 ||
            dup2(err_pipe[1], 2) == -1 || chdir(dir.c_str()) == -1) {
            _exit(126);
        }
        // Closed only after all the opening is done; a number freed earlier would be handed to the
        // next open.
        const bool closed[] = {options.close_stdin, options.close_stdout, options.close_stderr};
        for (int fd = 0; fd < 3; ++fd) {
            if (closed[fd]) {
                close(fd);
            }
        }
        if (options.file_size_limit >= 0) {
            // The soft limit, as `ulimit -S -f` sets it; the hard one stays as it was, so that the
            // coverage build can lift the soft one to write its counts.
            rlimit size_limit{};
            if (getrlimit(RLIMIT_FSIZE, &size_limit) == -1) {
                _exit(126);
            }
            size_limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
            if (setrlimit(RLIMIT_FSIZE, &size_limit) == -1) {
                _exit(126);
            }
        }
        // The program starts with descriptors 0 to 2 alone, whatever the test inherited, so the
        // numbers it opens are the ones it would get from a shell.
        close_range(3, ~0U, 0);
        execve(path.c_str(), argv.data(), envp.data());
        dprintf(2, "execve %s: %s\n", path.c_str(), strerror(errno));
        _exit(127);
    }
    // The child makes the same call. Whichever runs first creates the group, so a kill of -pid_
    // finds it even right after the constructor; the later call changes nothing, and its failure
    // after execve is ignored.
    setpgid(pid_, pid_);
    // While the parent held a write end itself, reading would never reach the end of the stream.
    close(out_pipe[1]);
    close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
}

BackgroundProcess::~BackgroundProcess()
{
    if (!reaped_) {
        // SIGTERM first, which a program of the coverage build answers by writing its counts;
        // whatever is left a second later is killed.
        kill(-pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        while (waitpid(pid_, nullptr, WNOHANG) == 0 && Clock::now() < deadline) {
            usleep(1000);
        }
        // Sent even when the loop above has already reaped the program, for children that outlived
        // it. The waitpid that follows then finds nothing and returns at once.
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ != -1) {
        close(out_fd_);
    }
    if (err_fd_ != -1) {
        close(err_fd_);
    }
}

// Does one round of waiting and reading on the pipes still open. False means that both have ended
// or the time is up; true only means that another round is worthwhile, since a round may end
// without a byte.
bool BackgroundProcess::pump(Clock::time_point deadline)
{
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {out_fd_, err_fd_}) {
        if (fd != -1) {
            fds[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    if (count == 0) {
        return false;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return false;
    }
    int ready = ::poll(fds, count, static_cast<int>(left));
    if (ready == -1 && errno != EINTR) {
        throw std::runtime_error("poll: " + std::string(strerror(errno)));
    }
    // After a time-out or an interrupted poll `ready` is not positive, and nothing is read.
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        char buffer[65536];
        ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        // References, so that closing below also marks the member as ended with -1. `text` is
        // chosen while the member still holds its number.
        int &fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
        std::string &text = fds[i].fd == out_fd_ ? out_ : err_;
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(fd);
            fd = -1;
        }
    }
    return true;
}

void BackgroundProcess::drain(std::chrono::milliseconds limit)
{
    auto deadline = Clock::now() + limit;
    while (pump(deadline)) {
    }
}

// Reads both pipes to their end before waiting, because a program with a full pipe would block and
// never exit. A child left behind that holds a pipe open therefore keeps this going until the
// deadline, even if the program itself has ended.
RunResult BackgroundProcess::collect(Clock::time_point deadline)
{
    if (reaped_) {
        return result_;
    }
    bool timed_out = false;
    while (out_fd_ != -1 || err_fd_ != -1) {
        if (!pump(deadline)) {
            // pump counts whole milliseconds and gives up when less than one is left, so the clock
            // is asked again; the loop below then covers the remainder.
            timed_out = Clock::now() >= deadline;
            break;
        }
    }
    int status = 0;
    // A program may close its outputs and run on, so the end of both pipes does not prove that it
    // has exited.
    while (!timed_out && waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            timed_out = true;
            break;
        }
        usleep(1000);
    }
    // Whatever is left of the group goes now: a timed-out program, or children it left behind.
    kill(-pid_, SIGKILL);
    if (timed_out) {
        waitpid(pid_, &status, 0);
        // Picks up what was still in the pipes. The limit is needed because a process that left
        // the group survives the kill and may hold a pipe open.
        drain(std::chrono::milliseconds(100));
    }
    // From here the process number may be reused by the system, so later calls return the stored
    // result and the destructor sends no signal.
    reaped_ = true;
    result_.out = out_;
    result_.err = err_;
    result_.timed_out = timed_out;
    result_.exited = WIFEXITED(status);
    // A program killed at the deadline shows exited false, status -1 and signal 9; one that exited
    // shows its status and signal 0.
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result_;
}

RunResult BackgroundProcess::finish(std::chrono::milliseconds limit)
{
    return collect(Clock::now() + limit);
}

// Signals the whole group and then allows five seconds for the end, after which collect kills what
// is left.
RunResult BackgroundProcess::stop(int signal)
{
    if (!reaped_) {
        kill(-pid_, signal);
    }
    return collect(Clock::now() + std::chrono::seconds(5));
}

RunResult run_program(std::string_view name, const RunOptions &options)
{
    // Without a work_dir the process owns its folder, which goes when this function returns; a
    // test that reads files afterwards must pass a folder of its own.
    BackgroundProcess process(name, options);
    return process.finish(options.timeout);
}

} // namespace support
