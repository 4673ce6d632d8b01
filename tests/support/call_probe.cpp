// call_probe CALL [USES]: makes the named C library call USES times (1 by default) and prints one
// line per use, "ok" or "errno N". "time" prints the clock instead, and "masked-writes" writes a
// line at each of the ways a program keeps signals from itself.
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <netinet/in.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

// Each probe makes one use of its call; other calls it needs are not the one that fails.

// Where the blocks go. A compiler may take an allocation whose block is never used for one that
// succeeds and drop the call (clang does); a block stored through a volatile is used.
void *volatile allocated;

bool probe_malloc()
{
    allocated = malloc(16);
    return allocated != nullptr;
}
bool probe_calloc()
{
    allocated = calloc(2, 8);
    return allocated != nullptr;
}

bool probe_pipe()
{
    int fds[2];
    return pipe(fds) == 0;
}

bool probe_fork()
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    return pid != -1;
}

bool probe_waitpid()
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    return waitpid(pid, nullptr, 0) == pid;
}

bool probe_sigaction()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    return sigaction(SIGUSR1, &action, nullptr) == 0;
}

bool probe_signal()
{
    return signal(SIGUSR1, SIG_IGN) != SIG_ERR;
}

bool probe_poll()
{
    pollfd entry{0, POLLIN, 0};
    return poll(&entry, 1, 0) != -1;
}

bool probe_read()
{
    char byte;
    int fd = open("/dev/zero", O_RDONLY);
    return read(fd, &byte, 1) == 1;
}

bool probe_write()
{
    int fd = open("/dev/null", O_WRONLY);
    return write(fd, "x", 1) == 1;
}

bool probe_close()
{
    return close(open("/dev/null", O_RDONLY)) == 0;
}
bool probe_socket()
{
    return socket(AF_INET, SOCK_STREAM, 0) != -1;
}

bool probe_setsockopt()
{
    int on = 1;
    return setsockopt(socket(AF_INET, SOCK_STREAM, 0), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) ==
           0;
}

sockaddr_in loopback_any_port()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool probe_getsockname()
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    return getsockname(socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<sockaddr *>(&address),
                       &length) == 0;
}

bool probe_listen()
{
    return listen(socket(AF_INET, SOCK_STREAM, 0), 5) == 0;
}

bool probe_accept()
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback_any_port();
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    listen(listener, 5);
    int client = socket(AF_INET, SOCK_STREAM, 0);
    connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
    return accept(listener, nullptr, nullptr) != -1;
}

bool probe_fopen()
{
    return fopen("/dev/null", "r") != nullptr;
}

bool probe_fclose()
{
    return fclose(fdopen(open("/dev/null", O_RDONLY), "r")) == 0;
}
bool probe_open()
{
    return open("/dev/null", O_RDONLY) != -1;
}

bool probe_fstat()
{
    struct stat status {};
    return fstat(0, &status) == 0;
}

bool probe_lseek()
{
    return lseek(open("/dev/null", O_RDONLY), 0, SEEK_SET) == 0;
}

int scratch_file()
{
    char name[] = "/tmp/call-probe-XXXXXX";
    int fd = mkstemp(name);
    unlink(name);
    return fd;
}

bool probe_fallocate()
{
    return fallocate(scratch_file(), 0, 0, 10) == 0;
}

bool probe_mmap()
{
    return mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED;
}

void *anonymous_page()
{
    return mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}
bool probe_madvise()
{
    return madvise(anonymous_page(), 4096, MADV_SEQUENTIAL) == 0;
}
bool probe_msync()
{
    return msync(anonymous_page(), 4096, MS_SYNC) == 0;
}

bool probe_ftruncate()
{
    return ftruncate(scratch_file(), 10) == 0;
}

bool probe_readdir()
{
    DIR *directory = opendir("/");
    return readdir(directory) != nullptr;
}

bool probe_closedir()
{
    return closedir(opendir("/")) == 0;
}

bool probe_dprintf()
{
    int fd = open("/dev/null", O_WRONLY);
    return dprintf(fd, "x") == 1;
}

struct Probe {
    const char *call;
    bool (*use)();
};

constexpr Probe PROBES[] = {
    {"malloc", probe_malloc},
    {"calloc", probe_calloc},
    {"pipe", probe_pipe},
    {"fork", probe_fork},
    {"waitpid", probe_waitpid},
    {"sigaction", probe_sigaction},
    {"signal", probe_signal},
    {"poll", probe_poll},
    {"read", probe_read},
    {"write", probe_write},
    {"close", probe_close},
    {"socket", probe_socket},
    {"setsockopt", probe_setsockopt},
    {"getsockname", probe_getsockname},
    {"listen", probe_listen},
    {"accept", probe_accept},
    {"fopen", probe_fopen},
    {"fclose", probe_fclose},
    {"open", probe_open},
    {"fstat", probe_fstat},
    {"lseek", probe_lseek},
    {"fallocate", probe_fallocate},
    {"ftruncate", probe_ftruncate},
    {"mmap", probe_mmap},
    {"madvise", probe_madvise},
    {"msync", probe_msync},
    {"readdir", probe_readdir},
    {"closedir", probe_closedir},
    {"dprintf", probe_dprintf},
};

void write_line(const char *line)
{
    [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, line, strlen(line));
}

void write_from_handler(int)
{
    write_line("in a handler that blocks every signal\n");
}

// Each write is made with every signal blocked, or SIGSYS set aside, as a shell does at times.
void masked_writes()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    write_line(sigaction(SIGSYS, &action, nullptr) == 0 ? "SIGSYS ignored\n" : "SIGSYS kept\n");
    write_line(signal(SIGSYS, SIG_IGN) == SIG_ERR ? "SIGSYS kept\n" : "SIGSYS ignored\n");
    action.sa_handler = write_from_handler;
    (void)sigfillset(&action.sa_mask);
    (void)sigaction(SIGUSR1, &action, nullptr);
    (void)raise(SIGUSR1);
    sigset_t every{};
    (void)sigfillset(&every);
    (void)sigprocmask(SIG_BLOCK, &every, nullptr);
    write_line("under sigprocmask\n");
    (void)sigprocmask(SIG_UNBLOCK, &every, nullptr);
    (void)pthread_sigmask(SIG_BLOCK, &every, nullptr);
    write_line("under pthread_sigmask\n");
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr, "Usage: %s <call> [uses]\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "time") == 0) {
        printf("%lld\n", static_cast<long long>(time(nullptr)));
        return 0;
    }
    if (strcmp(argv[1], "masked-writes") == 0) {
        masked_writes();
        return 0;
    }
    int uses = argc > 2 ? atoi(argv[2]) : 1;
    for (const Probe &probe : PROBES) {
        if (strcmp(probe.call, argv[1]) != 0) {
            continue;
        }
        for (int i = 0; i < uses; ++i) {
            errno = 0;
            if (probe.use()) {
                printf("ok\n");
            } else {
                printf("errno %d\n", errno);
            }
        }
        return 0;
    }
    fprintf(stderr, "%s: unknown call\n", argv[1]);
    return 2;
}
