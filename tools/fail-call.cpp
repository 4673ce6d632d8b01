// fail-call: runs a command whose own USE-th call of CALL fails, so that a learner sees the path a
// program takes when that call fails; the C library's own uses count only with --libc-too.
// Usage: fail-call [--errno NAME] [--times N] [--libc-too] CALL USE COMMAND [ARG...], or --list;
// status 2 on a usage error, 125 when nothing was made to fail, else the command's own.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "fail_call_report.h"
#include "preload.h"

static constexpr char USAGE[] =
    "Usage: fail-call [--errno NAME] [--times N] [--libc-too] CALL USE COMMAND [ARG...]\n"
    "       fail-call --list\n";

static constexpr char HELP[] =
    "\n"
    "Runs COMMAND with the USE-th call of CALL (from 1) in its own code failing with CALL's\n"
    "errno below, or with --errno's (a name, such as ENOSPC, or a positive number).\n"
    "  --times N   fail N uses from USE on (1 by default; 0: every one)\n"
    "  --libc-too  count the C library's own uses too: of malloc and calloc (scandir's,\n"
    "              opendir's, stdio's buffers), and of write and read, each system call\n"
    "              (stdio's too); its other calls are made inside it, never counted\n"
    "  --list      list the calls below, each with its errno\n"
    "USE and N go up to 1000000000. Status: the command's; 2 on a usage error; 125 when\n"
    "nothing was made to fail (the chosen use never came, or the library was not loaded);\n"
    "126 or 127 when COMMAND could not be started.\n"
    "\n"
    "The calls it can make fail, each with its errno:\n";

// The largest USE and N, beyond any run of these programs and far from an overflow of the counts.
static constexpr long LARGEST_NUMBER = 1'000'000'000;

// The status of a run in which nothing failed, as when the library cannot be found.
static constexpr int NOTHING_FAILED = 125;

// The variables of the call-failure library, cleared so that the run is what the command line says.
static constexpr const char *FAIL_VARIABLES[] = {"FAIL_CALL",
                                                 "FAIL_ERRNO",
                                                 "FAIL_AT",
                                                 "FAIL_TIMES",
                                                 "FAIL_SIZE",
                                                 "FAIL_SHORT",
                                                 "FAIL_RAISE_AFTER_EINTR",
                                                 "FAIL_PROGRAM_ONLY",
                                                 "FAIL_SYSTEM_CALL",
                                                 "FAIL_REPORT"};

// What the call-failure library tells about itself.
struct Library {
    int (*errno_named)(const char *name);
    const char *(*call)(size_t index, int *error);
};

// The text as a whole number from `least` to LARGEST_NUMBER; -1 when it is not one.
static long whole_number(const char *text, long least)
{
    char *end = nullptr;
    errno = 0;
    long number = strtol(text, &end, 10);
    return end == text || *end != '\0' || errno == ERANGE || number < least ||
                   number > LARGEST_NUMBER
               ? -1
               : number;
}

static Library open_library()
{
    void *handle = dlopen(library_path("fail-call", "libcall_failure.so"), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        fprintf(stderr, "fail-call: %s\n", dlerror());
        exit(NOTHING_FAILED);
    }
    Library library{
        reinterpret_cast<int (*)(const char *)>(dlsym(handle, "call_failure_errno")),
        reinterpret_cast<const char *(*)(size_t, int *)>(dlsym(handle, "call_failure_call"))};
    if (library.errno_named == nullptr || library.call == nullptr) {
        fprintf(stderr, "fail-call: the call-failure library does not say what it can fail\n");
        exit(NOTHING_FAILED);
    }
    return library;
}

static void print_calls(const Library &library)
{
    int error = 0;
    for (size_t i = 0; const char *name = library.call(i, &error); ++i) {
        printf("%-12s%s\n", name, strerrorname_np(error));
    }
}

// The default errno of `call`; -1 when it is not one that the library can make fail.
static int default_errno(const Library &library, const char *call)
{
    int error = 0;
    for (size_t i = 0; const char *name = library.call(i, &error); ++i) {
        if (strcmp(name, call) == 0) {
            return error;
        }
    }
    return -1;
}

[[noreturn]] static void refuse_call(const Library &library, const char *call)
{
    std::string reason = "fail-call: " + std::string(call) +
                         " is not a call that fail-call can make fail; it can fail these:";
    int error = 0;
    size_t column = 80;
    for (size_t i = 0; const char *name = library.call(i, &error); ++i) {
        if (column + 1 + strlen(name) > 80) {
            reason += "\n ";
            column = 1;
        }
        reason += std::string(" ") + name;
        column += 1 + strlen(name);
    }
    usage_error(reason.c_str(), USAGE);
}

// The report that the command's processes share with this one, in a file that only this process
// holds open, so that no descriptor of the command's is taken; they open it by its /proc path.
static FailCallReport *make_report()
{
    int fd = memfd_create("fail-call report", MFD_CLOEXEC);
    if (fd == -1 || ftruncate(fd, sizeof(FailCallReport)) == -1) {
        perror(fd == -1 ? "fail-call: memfd_create" : "fail-call: ftruncate");
        exit(NOTHING_FAILED);
    }
    void *page = mmap(nullptr, sizeof(FailCallReport), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (page == MAP_FAILED) {
        perror("fail-call: mmap");
        exit(NOTHING_FAILED);
    }
    std::string path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    int opened = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (opened == -1) {
        fprintf(stderr, "fail-call: %s: %s\n", path.c_str(), strerror(errno));
        exit(NOTHING_FAILED);
    }
    (void)close(opened);
    setenv("FAIL_REPORT", path.c_str(), 1);
    return static_cast<FailCallReport *>(page);
}

static volatile sig_atomic_t command_pid = 0;

// A signal sent to fail-call alone is meant for the command.
static void pass_on(int signal_number)
{
    if (command_pid > 0) {
        (void)kill(command_pid, signal_number);
    }
}

// Starts the command and waits for its end; a command that cannot be started ends fail-call as it
// would end a shell, with nothing reported.
static int run_and_wait(char **command)
{
    int started[2];
    if (pipe2(started, O_CLOEXEC) == -1) {
        perror("fail-call: pipe");
        exit(NOTHING_FAILED);
    }
    // Held back until they can be passed on, so that one that comes just after the fork does not
    // end fail-call and leave the command running on its own.
    sigset_t passed{};
    sigemptyset(&passed);
    sigaddset(&passed, SIGTERM);
    sigaddset(&passed, SIGHUP);
    sigset_t before{};
    (void)sigprocmask(SIG_BLOCK, &passed, &before);
    pid_t pid = fork();
    if (pid == -1) {
        perror("fail-call: fork");
        exit(NOTHING_FAILED);
    }
    if (pid == 0) {
        (void)close(started[0]);
        (void)sigprocmask(SIG_SETMASK, &before, nullptr);
        execvp(command[0], command);
        int error = errno;
        fprintf(stderr, "fail-call: %s: %s\n", command[0], strerror(error));
        [[maybe_unused]] ssize_t told = write(started[1], &error, sizeof error);
        _exit(error == ENOENT ? 127 : 126);
    }
    command_pid = pid;
    (void)close(started[1]);
    // The terminal's interrupt reaches the command itself; the ending is the command's.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    struct sigaction forward {};
    forward.sa_handler = pass_on;
    forward.sa_flags = SA_RESTART;
    (void)sigaction(SIGTERM, &forward, nullptr);
    (void)sigaction(SIGHUP, &forward, nullptr);
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    int error = 0;
    ssize_t told = 0;
    do {
        told = read(started[0], &error, sizeof error);
    } while (told == -1 && errno == EINTR);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR) {
            perror("fail-call: waitpid");
            exit(NOTHING_FAILED);
        }
    }
    if (told > 0) {
        exit(WEXITSTATUS(status));
    }
    return status;
}

// Ends as the command ended: with its status, or by the signal that ended it.
[[noreturn]] static void end_as(int status, int exit_status)
{
    if (WIFSIGNALED(status)) {
        const rlimit no_core{0, 0};
        (void)setrlimit(RLIMIT_CORE, &no_core);
        signal(WTERMSIG(status), SIG_DFL);
        sigset_t only{};
        sigemptyset(&only);
        sigaddset(&only, WTERMSIG(status));
        (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
        (void)raise(WTERMSIG(status));
        exit(128 + WTERMSIG(status));
    }
    exit(exit_status);
}

int main(int argc, char **argv)
{
    // Before the library is first opened: its constructor would act on them in fail-call itself.
    for (const char *variable : FAIL_VARIABLES) {
        unsetenv(variable);
    }
    const char *error_name = nullptr;
    const char *times = nullptr;
    bool libc_too = false;
    int next = 1;
    for (; next < argc && strncmp(argv[next], "--", 2) == 0; ++next) {
        const bool help = strcmp(argv[next], "--help") == 0;
        if (help || strcmp(argv[next], "--list") == 0) {
            if (next + 1 < argc) {
                usage_error(
                    ("fail-call: " + std::string(argv[next]) + " takes nothing after it").c_str(),
                    USAGE);
            }
            Library library = open_library();
            if (help) {
                fputs(USAGE, stdout);
                fputs(HELP, stdout);
            }
            print_calls(library);
            return fflush(stdout) == EOF || ferror(stdout) ? 1 : 0;
        }
        if (strcmp(argv[next], "--") == 0) {
            ++next;
            break;
        }
        if (strcmp(argv[next], "--libc-too") == 0) {
            libc_too = true;
            continue;
        }
        if (next + 1 == argc) {
            usage_error("fail-call: an option needs a value", USAGE);
        }
        const char **value = strcmp(argv[next], "--errno") == 0   ? &error_name
                             : strcmp(argv[next], "--times") == 0 ? &times
                                                                  : nullptr;
        if (value == nullptr) {
            usage_error("fail-call: unknown option", USAGE);
        }
        // A second value would silently take the first one's place.
        if (*value != nullptr) {
            usage_error("fail-call: an option is given twice", USAGE);
        }
        *value = argv[++next];
        if (value == &times && whole_number(times, 0) == -1) {
            usage_error("fail-call: --times takes a whole number up to 1000000000, 0 for every use",
                        USAGE);
        }
    }
    if (argc - next < 3) {
        usage_error("fail-call: a call, a use and a command are needed", USAGE);
    }
    const char *call = argv[next];
    const char *use = argv[next + 1];
    if (whole_number(use, 1) == -1) {
        usage_error("fail-call: USE counts from 1, up to 1000000000", USAGE);
    }

    // The library itself tells which calls and errno names it knows.
    const Library library = open_library();
    int error = default_errno(library, call);
    if (error == -1) {
        refuse_call(library, call);
    }
    if (error_name == nullptr) {
        error_name = strerrorname_np(error);
    } else if (library.errno_named(error_name) == -1) {
        usage_error("fail-call: --errno takes an error's name, such as ENOSPC, or its number, a "
                    "positive one that the C library names",
                    USAGE);
    }

    setenv("FAIL_CALL", call, 1);
    setenv("FAIL_ERRNO", error_name, 1);
    setenv("FAIL_AT", use, 1);
    setenv("FAIL_TIMES", times == nullptr ? "1" : times, 1);
    // The C library writes and reads inside itself, where only a trap of the system call sees it.
    const bool system_call = strcmp(call, "write") == 0 || strcmp(call, "read") == 0;
    if (!libc_too) {
        setenv("FAIL_PROGRAM_ONLY", "1", 1);
    } else if (system_call) {
        setenv("FAIL_SYSTEM_CALL", "1", 1);
    }
    preload_library("fail-call", "libcall_failure.so");
    const FailCallReport *report = make_report();
    int status = run_and_wait(argv + next + 2);
    if (report->failed > 0) {
        end_as(status, WEXITSTATUS(status));
    }
    if (report->refused != 0) {
        // The library has said why it could not set up; the command never ran as asked.
    } else if (report->loaded == 0) {
        fprintf(stderr,
                "fail-call: nothing failed: %s did not load the call-failure library (a static "
                "program, or one that clears LD_PRELOAD)\n",
                argv[next + 2]);
    } else {
        // Where the uses that were not counted may be, said where it helps.
        const bool allocation = strcmp(call, "malloc") == 0 || strcmp(call, "calloc") == 0;
        const char *hint = "";
        if (!libc_too && allocation) {
            hint = "; --libc-too counts the C library's own too";
        } else if (libc_too && !allocation && !system_call) {
            hint = "; the C library's own uses of it are made inside it and never counted";
        }
        std::string made = report->most_seen == 0
                               ? std::string("none")
                               : "at most " + std::to_string(report->most_seen) + " in one process";
        fprintf(stderr, "fail-call: nothing failed: use %s of %s never came (%s made %s%s)\n", use,
                call, libc_too ? "the command" : "the command's own code", made.c_str(), hint);
    }
    end_as(status, NOTHING_FAILED);
}
