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
        int count = read(fd, request, sizeof request - 1);
        if (count == -1) {
            perror("reading stream message");
        }
        dprintf(1, "-[%d]\n", count);
        if (count == 0) {
            puts("Connection finished");
            break;
        }
        dprintf(1, "[%s]\n", request);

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
        dprintf(1, "Sent [%d]\n", sent);
        if (count == -1 || get) {
            break;
        }
    }
    // exit, not _exit: the buffered "Connection finished" must reach the output.
    exit(0);
}
