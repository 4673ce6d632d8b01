// fail-call, a learner's tool: runs a command whose own USE-th call of CALL fails, so that a
// learner sees the path a program takes when that call fails, as root too; the C library's own
// allocations count only with --libc-too. It preloads the call-failure library
// (fail-call-preload.cpp) into the command and tells from the reports of the command's programs
// whether the use came. Usage: fail-call [--errno NAME] [--times N] [--libc-too] CALL USE COMMAND
// [ARG...], or --list; status 2 on a usage error, 125 when nothing was made to fail, else the
// command's own.
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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
    "  --libc-too  count the C library's own uses of malloc and calloc too (scandir's,\n"
    "              opendir's, stdio's buffers); its other calls are made inside it and\n"
    "              never counted (strace fails a write or read system call itself)\n"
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
                                                 "FAIL_REPORT"};

// What the call-failure library tells about itself.
struct Library {
    int (*errno_named)(const char *name);
    const char *(*call)(size_t index, int *error);
};

// The text, of digits alone, as a whole number from `least` to LARGEST_NUMBER; -1 when it is not
// one. strtol alone would take a leading blank or sign too.
static long whole_number(const char *text, long least)
{
    const size_t digits = strspn(text, "0123456789");
    if (digits == 0 || text[digits] != '\0' || digits > 10) {
        return -1;
    }
    long number = strtol(text, nullptr, 10);
    return number < least || number > LARGEST_NUMBER ? -1 : number;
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

// A word of the command, as a shell would take it back.
static std::string shell_word(const char *word)
{
    if (*word != '\0' && strspn(word, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789_./=:,+-%@") == strlen(word)) {
        return word;
    }
    std::string quoted = "'";
    for (const char *c = word; *c != '\0'; ++c) {
        quoted += *c == '\'' ? std::string("'\\''") : std::string(1, *c);
    }
    return quoted + "'";
}

// The C library writes and reads inside itself, where no preloaded library reaches; strace fails
// the system call itself, so it is named instead, with the uses and the errno asked for.
[[noreturn]] static void refuse_system_call(const char *call, const char *error_name, long use,
                                            long times, char **command)
{
    std::string when = std::to_string(use);
    if (times == 0) {
        when += "+";
    } else if (times > 1) {
        when += ".." + std::to_string(use + times - 1);
    }
    std::string reason = "fail-call: --libc-too reaches no write or read; strace fails the system "
                         "call itself, wherever the process makes it:\n    strace -f -o /dev/null "
                         "-e inject=" +
                         std::string(call) + ":error=" + error_name + ":when=" + when;
    for (char **word = command; *word != nullptr; ++word) {
        reason += " " + shell_word(*word);
    }
    usage_error(reason.c_str(), USAGE);
}

// The reports of the command's programs, each a sealed page that its library hands over through a
// socket of an abstract name: no file that the command could cut or write, and one that a program
// reaches as another user or in another PID namespace. Every process of the command is told the
// name. The pages are held until the end, when they are read.
struct Reports {
    int socket;
    std::vector<int> pages;
    bool lost; // a page that could not be taken, for want of descriptors
};

static Reports open_reports()
{
    unsigned char random[16];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        perror("fail-call: getrandom");
        exit(NOTHING_FAILED);
    }
    std::string name = "fail-call." + std::to_string(getpid()) + ".";
    for (unsigned char byte : random) {
        name += "0123456789abcdef"[byte >> 4];
        name += "0123456789abcdef"[byte & 15];
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path + 1, name.data(), name.size());
    Reports reports{socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0), {}, false};
    if (reports.socket == -1 ||
        bind(reports.socket, reinterpret_cast<sockaddr *>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == -1) {
        perror("fail-call: the report's socket");
        exit(NOTHING_FAILED);
    }
    setenv("FAIL_REPORT", name.c_str(), 1);
    return reports;
}

// Whether `fd` is a page that the call-failure library made: sealed, and of a report's size.
static bool is_report_page(int fd)
{
    constexpr int SEALED = F_SEAL_SHRINK | F_SEAL_GROW;
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals != -1 && (seals & SEALED) == SEALED &&
           lseek(fd, 0, SEEK_END) == static_cast<off_t>(sizeof(FailCallReport));
}

// Takes every page that has come so far; anything else sent to the socket is dropped.
static void take_reports(Reports &reports)
{
    for (;;) {
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(reports.socket, &message, MSG_CMSG_CLOEXEC) == -1) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        cmsghdr *rights = CMSG_FIRSTHDR(&message);
        if (rights == nullptr || rights->cmsg_type != SCM_RIGHTS ||
            rights->cmsg_len != CMSG_LEN(sizeof(int))) {
            // The kernel drops a descriptor that this process has no room for.
            reports.lost = reports.lost || (message.msg_flags & MSG_CTRUNC) != 0;
            continue;
        }
        int page = -1;
        memcpy(&page, CMSG_DATA(rights), sizeof page);
        if (is_report_page(page)) {
            reports.pages.push_back(page);
        } else {
            (void)close(page);
        }
    }
}

// The pages together: the uses failed in all, the most that one process made, and whether any
// program was loaded, refused or left for another network namespace. Read, never mapped, so that
// nothing in them can make fail-call fault.
static FailCallReport total_of(const Reports &reports)
{
    FailCallReport total{};
    for (int page : reports.pages) {
        FailCallReport report{};
        if (pread(page, &report, sizeof report, 0) != static_cast<ssize_t>(sizeof report)) {
            continue;
        }
        total.loaded |= report.loaded;
        total.refused |= report.refused;
        total.left_network |= report.left_network;
        total.failed += report.failed;
        total.most_seen = std::max(total.most_seen, report.most_seen);
    }
    return total;
}

static volatile sig_atomic_t command_pid = 0;

// Whether a signal, left to its default action, ends the process.
static bool ends_by_default(int signal_number)
{
    switch (signal_number) {
    case SIGKILL: // cannot be caught: the command is killed by its parent's death instead
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

static bool is_fault(int signal_number)
{
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
           signal_number == SIGFPE || signal_number == SIGTRAP || signal_number == SIGSYS;
}

// A signal sent to fail-call is meant for the command, which then ends fail-call as it ends itself.
// Those that the kernel sends are not passed on: the terminal sends its interrupt, quit and hang-up
// to the command too, and a SIGPIPE or SIGXFSZ of fail-call's own is its write's; a fault of its
// own ends it, and so the command.
static void pass_on(int signal_number, siginfo_t *info, void *)
{
    if (info->si_code > 0 || (info->si_code == SI_USER && info->si_pid == getpid())) {
        if (is_fault(signal_number) && info->si_code > 0) {
            signal(signal_number, SIG_DFL);
        }
        return;
    }
    if (command_pid > 0) {
        (void)kill(command_pid, signal_number);
    }
}

static sigset_t passed_on_signals()
{
    sigset_t set{};
    sigemptyset(&set);
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        if (ends_by_default(signal_number)) {
            (void)sigaddset(&set, signal_number);
        }
    }
    return set;
}

// Starts the command and waits for its end, taking its programs' reports meanwhile; a command that
// cannot be started ends fail-call as it would end a shell, with nothing reported.
static int run_and_wait(char **command, Reports &reports)
{
    int started[2];
    if (pipe2(started, O_CLOEXEC) == -1) {
        perror("fail-call: pipe");
        exit(NOTHING_FAILED);
    }
    // Every page is a descriptor held here: as many as the hard limit allows, the command keeping
    // its own limit.
    rlimit files{};
    (void)getrlimit(RLIMIT_NOFILE, &files);
    const rlimit own_files = files;
    files.rlim_cur = files.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &files);
    // Held back until they can be passed on, so that one that comes just after the fork does not
    // end fail-call and leave the command running on its own.
    const sigset_t passed = passed_on_signals();
    sigset_t before{};
    (void)sigprocmask(SIG_BLOCK, &passed, &before);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == -1) {
        perror("fail-call: fork");
        exit(NOTHING_FAILED);
    }
    if (pid == 0) {
        (void)close(started[0]);
        // The command never outlives fail-call, even one killed by SIGKILL.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) == -1 || getppid() != parent) {
            _exit(NOTHING_FAILED);
        }
        (void)setrlimit(RLIMIT_NOFILE, &own_files);
        (void)sigprocmask(SIG_SETMASK, &before, nullptr);
        execvp(command[0], command);
        int error = errno;
        fprintf(stderr, "fail-call: %s: %s\n", command[0], strerror(error));
        [[maybe_unused]] ssize_t told = write(started[1], &error, sizeof error);
        _exit(error == ENOENT ? 127 : 126);
    }
    command_pid = pid;
    (void)close(started[1]);
    struct sigaction forward {};
    forward.sa_sigaction = pass_on;
    forward.sa_flags = SA_SIGINFO | SA_RESTART;
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
        if (sigismember(&passed, signal_number) == 1) {
            (void)sigaction(signal_number, &forward, nullptr);
        }
    }
    (void)sigprocmask(SIG_SETMASK, &before, nullptr);
    int error = 0;
    ssize_t told = 0;
    do {
        told = read(started[0], &error, sizeof error);
    } while (told == -1 && errno == EINTR);
    (void)close(started[0]);
    // The pages come while the command runs, since the socket holds only a few at a time; without
    // a descriptor of the process (a kernel before 5.3) the end is looked for now and then.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        siginfo_t end{};
        if (waitid(P_PID, static_cast<id_t>(pid), &end, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            end.si_pid == pid) {
            break;
        }
        pollfd watched[] = {{reports.socket, POLLIN, 0}, {ended, POLLIN, 0}};
        (void)poll(watched, ended == -1 ? 1 : 2, ended == -1 ? 50 : -1);
        take_reports(reports);
    }
    // Reaped with no signal passed on meanwhile, which could reach another process of its ID.
    (void)sigprocmask(SIG_BLOCK, &passed, nullptr);
    command_pid = 0;
    take_reports(reports);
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

    const bool system_call = strcmp(call, "write") == 0 || strcmp(call, "read") == 0;
    if (libc_too && system_call) {
        refuse_system_call(call, strerrorname_np(library.errno_named(error_name)),
                           whole_number(use, 1), times == nullptr ? 1 : whole_number(times, 0),
                           argv + next + 2);
    }

    setenv("FAIL_CALL", call, 1);
    setenv("FAIL_ERRNO", error_name, 1);
    setenv("FAIL_AT", use, 1);
    setenv("FAIL_TIMES", times == nullptr ? "1" : times, 1);
    if (!libc_too) {
        setenv("FAIL_PROGRAM_ONLY", "1", 1);
    }
    preload_library("fail-call", "libcall_failure.so");
    Reports reports = open_reports();
    const int status = run_and_wait(argv + next + 2, reports);
    const FailCallReport report = total_of(reports);
    if (report.failed > 0) {
        end_as(status, WEXITSTATUS(status));
    }
    if (report.refused != 0) {
        // The library has said why it could not set up; the command never ran as asked.
    } else if (report.loaded == 0 && !reports.lost) {
        fprintf(stderr,
                "fail-call: nothing failed: %s did not load the call-failure library (a static "
                "program, or one that clears LD_PRELOAD)\n",
                argv[next + 2]);
    } else if (reports.lost || report.left_network != 0) {
        fprintf(stderr, "fail-call: cannot tell whether use %s of %s came: %s\n", use, call,
                reports.lost ? "the command ran more programs than fail-call could take the "
                               "reports of"
                             : "a process of the command moved to another network namespace, "
                               "where its programs cannot reach fail-call");
    } else {
        // Where the uses that were not counted may be, said where it helps.
        const bool allocation = strcmp(call, "malloc") == 0 || strcmp(call, "calloc") == 0;
        const char *hint = "";
        if (!libc_too && allocation) {
            hint = "; --libc-too counts the C library's own too";
        } else if (libc_too && !allocation) {
            hint = "; the C library's own uses of it are made inside it and never counted";
        }
        std::string made = report.most_seen == 0
                               ? std::string("none")
                               : "at most " + std::to_string(report.most_seen) + " in one process";
        fprintf(stderr, "fail-call: nothing failed: use %s of %s never came (%s made %s%s)\n", use,
                call, libc_too ? "the command" : "the command's own code", made.c_str(), hint);
    }
    end_as(status, NOTHING_FAILED);
}
