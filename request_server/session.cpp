#include <sys/socket.h>

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "session.h"

namespace {

constexpr int BUFFER_SIZE = 1024;
constexpr char HEADER[] = "HTTP/1.1 200 OK\n\n";
constexpr char ANSWER[] = "Answer";

// A log line goes straight to descriptor 1 in a single write, unbuffered. dprintf would do the
// same, but it sets up a stream for the descriptor first, at three more calls a line, and every
// exchange pays for its lines.
[[gnu::format(printf, 1, 2)]] void log_line(const char *format, ...)
{
    char line[BUFFER_SIZE + 16]; // room for the longest line, the request text in brackets
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0 && length < static_cast<int>(sizeof line)) {
        (void)write(1, line, length);
    }
}

} // namespace

void session(int fd)
{
    char request[BUFFER_SIZE];
    char reply[BUFFER_SIZE];
    for (;;) {
        // One byte short of the buffer, so that the text always ends in a zero byte.
        memset(request, 0, sizeof request);
        int count = read(fd, request, sizeof request - 1);
        if (count == -1) {
            perror("reading stream message");
        }
        log_line("-[%d]\n", count);
        if (count == 0) {
            puts("Connection finished");
            break;
        }
        log_line("[%s]\n", request);

        memset(reply, 0, sizeof reply);
        bool get = strncmp(request, "GET", 3) == 0;
        if (get) {
            strcpy(reply, HEADER);
            int header_length = strlen(reply);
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
        int sent = send(fd, reply, strlen(reply), MSG_NOSIGNAL);
        log_line("Sent [%d]\n", sent);
        if (count == -1 || get) {
            break;
        }
    }
    // The buffered "Connection finished" must reach the output, which is all that exit would do
    // here beyond _exit, at a cost that every exchange would pay: tearing down the whole stdio
    // state of a process that uses one stream.
    fflush(stdout);
    _exit(0);
}
