// sockserve: a forking TCP server; each connection gets a process of its own, which answers every
// message with "Answer" until one that begins with "GET", answered with a header and index.html.
// Usage: sockserve [port] (the system chooses the port unless exactly one argument names it).
// A failed start-up call ends it with status 1 (reported with perror), or 2 for setsockopt; a
// later failure is reported and costs at most its connection.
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

namespace {

constexpr int BACKLOG = 5;
constexpr timespec ACCEPT_PAUSE = {.tv_sec = 0, .tv_nsec = 100'000'000};

// Sets `signal_number` to be ignored, by the listener and so by every connection process; ends the
// listener with status 1 when that cannot be done.
void ignore(int signal_number)
{
    struct sigaction discard {};
    discard.sa_handler = SIG_IGN;
    (void)sigemptyset(&discard.sa_mask);
    if (sigaction(signal_number, &discard, nullptr) == -1) {
        perror("sigaction");
        exit(1);
    }
}

// The port that the command line names, cut to its low 16 bits, or 0 for any port. strtol, unlike
// atoi, is defined for any text: a number past a long's range counts as that range's end.
uint16_t requested_port(int argc, char *argv[])
{
    return static_cast<uint16_t>(argc == 2 ? strtol(argv[1], nullptr, 10) : 0);
}

// Failures of accept that last while the process or the system is short of descriptors or memory;
// the connection stays queued, so retrying at once would only fail again.
bool lacks_resource(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

int main(int argc, char *argv[])
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    // The kernel discards ended connection processes, so none is left a zombie and the listener
    // never waits for one.
    ignore(SIGCHLD);
    // A log whose reader has gone costs the lines that cannot be written, not the exchanges.
    ignore(SIGPIPE);

    int sock = socket(AF_INET, SOCK_STREAM, 0);
    if (sock == -1) {
        perror("opening stream socket");
        exit(1);
    }
    int reuse = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) < 0) {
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
    // A line that cannot be written, like every log line, is lost without ending the listener.
    (void)printf("Socket port %d\n", ntohs(server.sin_port));
    // Flushed now: a pipe or a file would otherwise see the line only when a connection process
    // exits, and then from every one of them, each with its own copy of the buffer.
    (void)fflush(stdout);

    for (;;) {
        int connection = accept(sock, nullptr, nullptr);
        if (connection == -1) {
            int error = errno;
            perror("accept");
            if (lacks_resource(error)) {
                // A signal that cuts the pause short only brings the next try forward.
                (void)nanosleep(&ACCEPT_PAUSE, nullptr);
            }
            continue;
        }
        switch (fork()) {
        case 0:
            // The connection process. Its copy of the listening socket goes first: held here, it
            // would keep the port bound after the listener has gone, and the kernel would go on
            // queueing connections on it that nobody accepts.
            (void)close(sock);
            session(connection); // it ends the process, and never returns here
        case -1:
            // No process for this connection: the close below ends it unanswered.
            perror("fork");
            break;
        default:
            // The listener: the connection now belongs to its process alone.
            break;
        }
        (void)close(connection);
    }
}
