// call_probe CALL [USES [THREADS]]: makes the named C library call USES times (1 by default) and
// prints one line per use, "ok" or "errno N"; with THREADS, each of that many threads makes the
// USES at once with the others, and the lines are counted instead ("ok: N", "errno E: N"). "time"
// prints the clock instead.
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <netinet/in.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

// Both ends stay open, so each further use in one run takes two more descriptors.
bool probe_pipe()
{
    int fds[2];
    return pipe(fds) == 0;
}

// The child leaves through _exit, so it prints no line of its own and does not flush its copy of
// output that the parent still holds in its stdout buffer.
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
    // With no options waitpid blocks until the child has ended, so the result does not depend on
    // which process runs first.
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
    // The zero timeout makes poll return at once. Both 0 (nothing ready) and 1 count as success,
    // so the state of standard input does not matter.
    return poll(&entry, 1, 0) != -1;
}

bool probe_read()
{
    char byte;
    int fd = open("/dev/zero", O_RDONLY);
    // /dev/zero never reaches an end of file, so a count other than 1 means the read failed.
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
    // The port stays 0, which lets the kernel pick a free one at bind, so probes running at once
    // do not compete for a number.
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
    // A TCP socket that was never bound gets a free port from the kernel at listen, so no bind is
    // needed.
    return listen(socket(AF_INET, SOCK_STREAM, 0), 5) == 0;
}

// Runs both ends of a connection in one thread. That works because the kernel completes the
// connection into the listener's backlog, so connect returns before accept is called and accept
// then finds a client waiting.
bool probe_accept()
{
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback_any_port();
    socklen_t length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // Replaces the port 0 in the address with the one the kernel chose; connect below needs the
    // real number.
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
    // The stream is built with open and fdopen, so that fclose is tried without a call to fopen.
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
    // A writable array, since mkstemp puts the chosen name over the X's.
    char name[] = "/tmp/call-probe-XXXXXX";
    int fd = mkstemp(name);
    // The name goes at once, while the file itself lives on until its descriptor is closed, so no
    // run leaves a file in /tmp.
    unlink(name);
    return fd;
}

bool probe_fallocate()
{
    return fallocate(scratch_file(), 0, 0, 10) == 0;
}

bool probe_mmap()
{
    // mmap reports failure as MAP_FAILED, which is not a null pointer.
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
    // A null from readdir can also mean the end of the directory, but the first read of "/" has an
    // entry to return, so here it means failure.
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

// A use returns true on success. On false the callers read errno, so nothing in a probe may change
// it after the call under test.
struct Probe {
    const char *call;
    bool (*use)();
};

// Searched by the exact name given on the command line; a probe without a row here cannot be
// reached.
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

// One per thread, so the counters need no lock: only the owning thread writes them, and they are
// read after it is joined.
struct Threaded {
    bool (*use)();
    int uses;
    pthread_barrier_t *start;
    int ok;
    int failed[4096]; // by errno
};

void *use_in_thread(void *argument)
{
    auto *threaded = static_cast<Threaded *>(argument);
    pthread_barrier_wait(threaded->start);
    for (int i = 0; i < threaded->uses; ++i) {
        // errno is separate for each thread, so clearing it here does not disturb uses running in
        // the others.
        errno = 0;
        if (threaded->use()) {
            threaded->ok += 1;
        } else if (errno > 0 && errno < 4096) {
            // errno is the index, which the range check above keeps inside the array.
            threaded->failed[errno] += 1;
        }
    }
    return nullptr;
}

// The uses of every thread, started together so that they overlap.
int use_in_threads(bool (*use)(), int uses, int threads)
{
    pthread_barrier_t start;
    // The barrier counts only the workers, as this thread never waits on it: with 3 threads, the
    // first two block until the third arrives.
    pthread_barrier_init(&start, nullptr, static_cast<unsigned>(threads));
    // calloc also sets every counter to 0, which the threads rely on as they only add.
    auto *each = static_cast<Threaded *>(calloc(static_cast<size_t>(threads), sizeof(Threaded)));
    auto *ids = static_cast<pthread_t *>(calloc(static_cast<size_t>(threads), sizeof(pthread_t)));
    for (int t = 0; t < threads; ++t) {
        each[t].use = use;
        each[t].uses = uses;
        each[t].start = &start;
        if (pthread_create(&ids[t], nullptr, use_in_thread, &each[t]) != 0) {
            fprintf(stderr, "call_probe: cannot start a thread\n");
            return 1;
        }
    }
    int ok = 0;
    int failed[4096] = {};
    for (int t = 0; t < threads; ++t) {
        pthread_join(ids[t], nullptr);
        ok += each[t].ok;
        for (int error = 1; error < 4096; ++error) {
            failed[error] += each[t].failed[error];
        }
    }
    // Printed even when it is 0. With 4 threads of 3 uses and one use failing with errno 12, the
    // output is "ok: 11" and "errno 12: 1".
    printf("ok: %d\n", ok);
    for (int error = 1; error < 4096; ++error) {
        if (failed[error] > 0) {
            printf("errno %d: %d\n", error, failed[error]);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        fprintf(stderr, "Usage: %s <call> [uses]\n", argv[0]);
        return 2;
    }
    // Handled before the table, as it prints a value and not an outcome.
    if (strcmp(argv[1], "time") == 0) {
        printf("%lld\n", static_cast<long long>(time(nullptr)));
        return 0;
    }
    int uses = argc > 2 ? atoi(argv[2]) : 1;
    for (const Probe &probe : PROBES) {
        if (strcmp(probe.call, argv[1]) != 0) {
            continue;
        }
        if (argc > 3) {
            return use_in_threads(probe.use, uses, atoi(argv[3]));
        }
        for (int i = 0; i < uses; ++i) {
            // Cleared so that a failure does not print a value left by an earlier use.
            errno = 0;
            if (probe.use()) {
                printf("ok\n");
            } else {
                printf("errno %d\n", errno);
            }
        }
        // Failed uses do not change the exit status; the caller learns of them from the printed
        // lines. Status 2 is kept for a missing or unknown call name.
        return 0;
    }
    fprintf(stderr, "%s: unknown call\n", argv[1]);
    return 2;
}
