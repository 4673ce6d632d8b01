#include <sys/socket.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "session.h"

namespace {

constexpr int BUFFER_SIZE = 1024;
constexpr char HEADER[] = "HTTP/1.1 200 OK\n\n";
constexpr char ANSWER[] = "Answer";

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
        // A log line that cannot be written (its reader gone, SIGPIPE ignored) is lost; the
        // exchange goes on.
        (void)dprintf(1, "-[%zd]\n", count);
        if (count == 0) {
            // Buffered, and flushed by the exit below.
            (void)puts("Connection finished");
            break;
        }
        (void)dprintf(1, "[%s]\n", request);

        memset(reply, 0, sizeof reply);
        bool get = strncmp(request, "GET", 3) == 0;
        if (get) {
            strcpy(reply, HEADER);
            size_t header_length = strlen(reply);
            // A missing or unreadable file leaves the header alone; it is not an error of the
            // exchange.
            int file = open("index.html", O_RDONLY);
            if (file != -1) {
                // The count is not needed: the reply was cleared, so its text ends where the
                // file's bytes end, and a failed read leaves the header alone.
                [[maybe_unused]] ssize_t file_bytes =
                    read(file, reply + header_length, sizeof reply - 1 - header_length);
                (void)close(file);
            }
        } else {
            strcpy(reply, ANSWER);
        }
        // A peer that has reset the connection must cost a logged -1, not the process by SIGPIPE.
        ssize_t sent = send(fd, reply, strlen(reply), MSG_NOSIGNAL);
        (void)dprintf(1, "Sent [%zd]\n", sent);
        if (count == -1 || get) {
            break;
        }
    }
    // Closed here, although the exit would close it too: the process flushes its output and frees
    // its memory before its descriptors go, and the peer, waiting for the close, would wait for
    // that.
    (void)close(fd);
    exit(0);
}
