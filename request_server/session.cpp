#include <sys/socket.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "session.h"

static constexpr int BUFFER_SIZE = 1024;
static constexpr char HEADER[] = "HTTP/1.1 200 OK\n\n";
static constexpr char ANSWER[] = "Answer";

// Opens index.html, or gives -1 as for a missing file when it is not a regular file, since a FIFO
// or a device could hold the open or the read for ever.
static int open_page()
{
    int file = open("index.html", O_RDONLY | O_NONBLOCK);
    struct stat status {};
    if (file != -1 && (fstat(file, &status) == -1 || !S_ISREG(status.st_mode))) {
        (void)close(file);
        return -1;
    }
    return file;
}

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
        // A log line that cannot be written is lost, and the exchange goes on.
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
            int file = open_page();
            if (file != -1) {
                // The reply was cleared, so its text ends where the bytes read end, even when the
                // read fails.
                [[maybe_unused]] ssize_t file_bytes =
                    read(file, reply + header_length, sizeof reply - 1 - header_length);
                (void)close(file);
            }
        } else {
            strcpy(reply, ANSWER);
        }
        // A reset peer costs a logged -1, not the process; MSG_NOSIGNAL sees to that even without
        // the SIGPIPE that the listener ignores for the log.
        ssize_t sent = send(fd, reply, strlen(reply), MSG_NOSIGNAL);
        (void)dprintf(1, "Sent [%zd]\n", sent);
        if (count == -1 || get) {
            break;
        }
    }
    // Closed before the exit flushes the log, so that the peer sees the end at once.
    (void)close(fd);
    exit(0);
}
