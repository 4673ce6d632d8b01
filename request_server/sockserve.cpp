// sockserve: a forking TCP server; each connection gets a process of its own, which answers every
// message with "Answer" until one that begins with "GET", answered with a header and index.html.
// Usage: sockserve [port]. A failed start-up call ends it with status 1, reported with perror, or
// 2 for setsockopt; a later failure is reported and costs at most its connection.
#include <sys/socket.h>

#include <netinet/in.h>

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "process_start.h"
#include "session.h"

static constexpr int BACKLOG = 5;
static constexpr timespec ACCEPT_PAUSE = {.tv_sec = 0, .tv_nsec = 100'000'000};

// Ignores the signal in the listener and so in every connection process, or ends the listener.
static void ignore(int signal_number)
{
    if (signal(signal_number, SIG_IGN) == SIG_ERR) {
        // The label names the system call that failed, the one strace shows.
        perror("sigaction");
        exit(1);
    }
}

// The port that the only argument names, cut to 16 bits, or 0 for any port; strtol in base 10
// reads it as atoi would, but is defined for any text.
static uint16_t requested_port(int argc, char *argv[])
{
    return static_cast<uint16_t>(argc == 2 ? strtol(argv[1], nullptr, 10) : 0);
}

// An accept that fails for want of descriptors or memory would fail again at once.
static bool lacks_resource(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

int main(int argc, char *argv[])
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    // The kernel then discards ended connection processes, so that no zombie is left.
    ignore(SIGCHLD);
    // A log whose reader has gone then costs only the lines that cannot be written.
    ignore(SIGPIPE);

    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock == -1) {
        perror("opening stream socket");
        exit(1);
    }
    int reuse = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) < 0) {
        // Without a message: the manual page makes status 2 alone the report of this failure.
        exit(2);
    }

    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_ANY);
    server.sin_port = htons(requested_port(argc, argv));
    if (bind(sock, reinterpret_cast<sockaddr *>(&server), sizeof server) == -1) {
        perror("binding stream socket");
        exit(1);
    }
    socklen_t length = sizeof server;
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&server), &length) == -1) {
        perror("getting socket name");
        exit(1);
    }
    // Listening before the port is told, so that a client that acts on the line is not refused.
    if (listen(sock, BACKLOG) == -1) {
        perror("listen");
        exit(1);
    }
    (void)printf("Socket port %d\n", ntohs(server.sin_port));
    // Flushed now, or every connection process would write its own copy of the line at its exit.
    (void)fflush(stdout);

    for (;;) {
        int connection = accept(sock, nullptr, nullptr);
        if (connection == -1) {
            int error = errno;
            perror("accept");
            if (lacks_resource(error)) {
                (void)nanosleep(&ACCEPT_PAUSE, nullptr);
            }
            continue;
        }
        switch (fork()) {
        case 0:
            // Held here, the listening socket would keep the port bound after the listener goes.
            (void)close(sock);
            session(connection);
        case -1:
            // The close below ends this connection unanswered.
            perror("fork");
            break;
        default:
            // The connection now belongs to its process alone.
            break;
        }
        (void)close(connection);
    }
}
