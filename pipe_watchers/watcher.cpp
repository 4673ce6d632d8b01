#include <sys/wait.h>

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include "watcher.h"

// Wide enough for the longest progress line, an event line with a ten-digit descriptor (67
// characters).
constexpr size_t LINE_CAPACITY = 128;

// Writes all `length` bytes, going on after a short or interrupted write, and tells whether they
// all went out.
static bool write_whole(int fd, const void *bytes, size_t length)
{
    const char *next = static_cast<const char *>(bytes);
    while (length > 0) {
        ssize_t written = write(fd, next, length);
        if (written == -1 && errno == EINTR) {
            continue;
        }
        if (written == -1) {
            return false;
        }
        next += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Writes one line to descriptor 1 unbuffered, as dprintf(1, ...) would, but finishes a write that a
// SIGCHLD cuts short, and ends the run with status 2 when the line cannot be written.
[[gnu::format(printf, 1, 2)]] static void print_line(const char *format, ...)
{
    char line[LINE_CAPACITY];
    va_list arguments;
    va_start(arguments, format);
    int formatted = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // Every line fits; the bound only keeps the write inside the buffer.
    size_t length = std::min(static_cast<size_t>(formatted), sizeof line - 1);
    if (formatted < 0 || !write_whole(1, line, length)) {
        perror("stdout");
        _exit(2);
    }
}

void child_handler(int)
{
    // The signal that interrupts a call is handled before the call's EINTR is stored, but one
    // landing after that, before the parent tests errno, runs this handler there, and its last
    // waitpid sets ECHILD once every child is reaped.
    int saved_errno = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved_errno;
}

void install_child_handler()
{
    struct sigaction action {};
    action.sa_handler = child_handler;
    // Neither call can fail with these arguments.
    (void)sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a child's end interrupts the parent's poll or read
    (void)sigaction(SIGCHLD, &action, nullptr);
}

void start_watch(Watch *watch)
{
    watch->open_count = CHILD_COUNT;
    // Never freed: the entries are in use until the process ends.
    watch->pfds = static_cast<pollfd *>(calloc(CHILD_COUNT, sizeof(pollfd)));
    if (watch->pfds == nullptr) {
        perror("malloc");
        _exit(1);
    }
}

uint8_t draw_life_time(uint8_t child_index)
{
    uint8_t low_bits = static_cast<uint8_t>(rand());
    uint8_t life_time = static_cast<uint8_t>(low_bits % LIFETIME_MODULUS);
    print_line("child %d life time is %X\n", child_index, life_time);
    return life_time;
}

// A child's whole life, from the fork to its end; it prints nothing, so a failed write or close has
// nowhere to be told.
[[noreturn]] static void live_child(const Watch *watch, uint8_t child_index, uint8_t life_time,
                                    std::span<const Piece> message)
{
    // The earlier pipes' ends came along from the parent, and once they are closed here and in the
    // parent, this child alone holds its pipe's write end.
    const int *ends = watch->pipefd[child_index];
    (void)close(ends[0]);
    for (int j = 0; j < child_index; ++j) {
        (void)close(watch->pipefd[j][0]);
        (void)close(watch->pipefd[j][1]);
    }
    for (const Piece &piece : message) {
        (void)write_whole(ends[1], piece.bytes, piece.length);
    }
    // Nothing cuts the sleep short: a child has no children whose end would signal it.
    (void)sleep(life_time);
    // This close is the end of stream, and then the hang-up, that the parent waits for.
    (void)close(ends[1]);
    // _exit: the child's copy of the parent's stdio and exit handlers is not the child's to run.
    _exit(0);
}

void spawn_child(Watch *watch, uint8_t child_index, uint8_t life_time,
                 std::span<const Piece> message)
{
    int *ends = watch->pipefd[child_index];
    if (pipe(ends) == -1) {
        perror("pipe");
        _exit(1);
    }
    watch->pfds[child_index].fd = ends[0];
    watch->pfds[child_index].events = POLLIN;

    pid_t pid = fork();
    if (pid == -1) {
        perror("fork");
        _exit(1);
    }
    if (pid == 0) {
        live_child(watch, child_index, life_time, message);
    }
}

// Prints every byte of the pipe until its child closes it or a signal interrupts a read; what an
// interruption leaves in the pipe is read after the next poll.
static void read_pipe(int fd)
{
    signed char byte;
    for (;;) {
        ssize_t count = read(fd, &byte, 1);
        if (count == 1) {
            // Widened as a signed value: bytes from 0x80 up print as FFFFFF80 to FFFFFFFF.
            print_line("[%2X]", static_cast<unsigned>(byte));
        } else if (count == 0) {
            print_line("\n");
            return;
        } else if (errno == EINTR) {
            print_line("\nRead interrupted, repeat.\n");
            return;
        } else {
            perror("read");
            _exit(1);
        }
    }
}

static void retire_entry(Watch *watch, int i)
{
    pollfd *entry = &watch->pfds[i];
    print_line("Closing [%d], pipefd %d, pfds.fd %d\n", i, watch->pipefd[i][0], entry->fd);
    if (close(entry->fd) == -1) {
        perror("close pfds");
        _exit(1);
    }
    // poll skips a negative descriptor, so a retired entry never reports again.
    entry->fd = -1;
    entry->events = 0;
    watch->open_count -= 1;
    print_line("Still opened fds %d\n", watch->open_count);
}

void watch_pipes(Watch *watch, const char *margin)
{
    // A pipe ends only when every copy of its write end is closed, so the parent closes its own
    // before it waits (Linux frees the descriptor even when close reports an error).
    for (int i = 0; i < CHILD_COUNT; ++i) {
        (void)close(watch->pipefd[i][1]);
    }
    print_line("Opened %d pipes, waiting...\n", watch->open_count);

    pollfd *pfds = watch->pfds;
    while (watch->open_count > 0) {
        print_line("\ntry poll:\n");
        // poll rewrites every revents when it returns, and none is read after a failed poll, so
        // this clearing is for the reader: each pass starts with no event reported.
        for (int i = 0; i < CHILD_COUNT; ++i) {
            pfds[i].revents = 0;
        }
        int ready = poll(pfds, CHILD_COUNT, -1);
        if (ready == -1) {
            if (errno != EINTR) {
                perror("poll");
                _exit(1);
            }
            print_line("\nPoll interrupted, repeat.\n");
        }
        if (ready <= 0) {
            continue;
        }
        for (int i = 0; i < CHILD_COUNT; ++i) {
            short events = pfds[i].revents;
            if (events == 0) {
                continue;
            }
            // The columns follow no bit order; each word is exactly as wide as its column.
            print_line("%sfd=%d; events: %7s%8s%9s%8s%8s%s", margin, pfds[i].fd,
                       (events & POLLIN) != 0 ? "POLLIN " : "",
                       (events & POLLHUP) != 0 ? "POLLHUP " : "",
                       (events & POLLNVAL) != 0 ? "POLLNVAL " : "",
                       (events & POLLPRI) != 0 ? "POLLPRI " : "",
                       (events & POLLERR) != 0 ? "POLLERR " : "", margin);
            // Data first, even when the hang-up came with it: the entry is retired on a later pass,
            // when the hang-up comes alone.
            if ((events & POLLIN) != 0) {
                read_pipe(pfds[i].fd);
            } else {
                retire_entry(watch, i);
            }
        }
    }
}
