#include <sys/socket.h>
#include <sys/uio.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <charconv>
#include <iterator>
#include <string_view>

#include "session.h"

namespace {

constexpr int BUFFER_SIZE = 1024;
constexpr char HEADER[] = "HTTP/1.1 200 OK\n\n";
constexpr char ANSWER[] = "Answer";

// A log line goes straight to descriptor 1, unbuffered, in one call that gathers its pieces. A
// connection process pays for every page of the C library that it touches first (fork does not
// carry those over), so the lines are put together without the printf machinery.
void log_line(std::string_view before, std::string_view text, std::string_view after)
{
    iovec pieces[] = {
        {const_cast<char *>(before.data()), before.size()},
        {const_cast<char *>(text.data()), text.size()},
        {const_cast<char *>(after.data()), after.size()},
    };
    (void)writev(1, pieces, std::size(pieces));
}

// The same, with a signed decimal number between the two texts.
void log_number(std::string_view before, ssize_t number, std::string_view after)
{
    char digits[16];
    char *end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    log_line(before, std::string_view(digits, end), after);
}

} // namespace

void session(int fd)
{
    char request[BUFFER_SIZE];
    char reply[BUFFER_SIZE];
    for (;;) {
        // One byte short of the buffer, so that the text always ends in a zero byte.
        memset(request, 0, sizeof request);
        ssize_t count = read(fd, request, sizeof request - 1);
        if (count == -1) {
            perror("reading stream message");
        }
        log_number("-[", count, "]\n");
        if (count == 0) {
            // The one buffered line: flushed here, so that the process can end with _exit.
            puts("Connection finished");
            fflush(stdout);
            break;
        }
        log_line("[", request, "]\n");

        memset(reply, 0, sizeof reply);
        bool get = strncmp(request, "GET", 3) == 0;
        if (get) {
            strcpy(reply, HEADER);
            size_t header_length = strlen(reply);
            // A missing or unreadable file leaves the header alone; it is not an error of the
            // exchange.
            int file = open("index.html", O_RDONLY);
            if (file != -1) {
                (void)read(file, reply + header_length, sizeof reply - 1 - header_length);
                (void)close(file);
            }
        } else {
            strcpy(reply, ANSWER);
        }
        // A peer that has reset the connection must cost a logged -1, not the process by SIGPIPE.
        ssize_t sent = send(fd, reply, strlen(reply), MSG_NOSIGNAL);
        log_number("Sent [", sent, "]\n");
        if (count == -1 || get) {
            break;
        }
    }
    // Closed here, although the end of the process would close it too: the process frees its
    // memory before its descriptors, and the peer, waiting for the close, would wait for that.
    (void)close(fd);
    // _exit, not exit: nothing is left buffered, and tearing down the stdio state would cost every
    // exchange its time.
    _exit(0);
}
