/* bench_sockserve: the floor of sockserve, a fork-per-connection server in plain C with its calls:
   accept, fork, and in the connection process the close of the listening copy, read, the dprintf
   log lines, open (without blocking), fstat, read when it is a regular file and close of
   "index.html", send, close and exit; backlog 5. With --bare, the same without the log lines.
   Finished connection processes are discarded (SIGCHLD ignored) and a send to a reset peer fails
   instead of ending the process (SIGPIPE ignored), as in ours.
   Usage: bench_sockserve [--bare] PORT. Status 1 when the server cannot start. */
#include <sys/socket.h>
#include <sys/stat.h>

#include <netinet/in.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char HEADER[] = "HTTP/1.1 200 OK\n\n";

static int logging = 1;

static void serve(int fd)
{
    char request[1024];
    char reply[1024];
    for (;;) {
        memset(request, 0, sizeof request);
        ssize_t count = read(fd, request, sizeof request - 1);
        if (logging) {
            if (count == -1) {
                perror("reading stream message");
            }
            dprintf(1, "-[%zd]\n", count);
        }
        if (count == 0) {
            if (logging) {
                puts("Connection finished");
            }
            break;
        }
        if (logging) {
            dprintf(1, "[%s]\n", request);
        }
        memset(reply, 0, sizeof reply);
        int get = strncmp(request, "GET", 3) == 0;
        if (get) {
            strcpy(reply, HEADER);
            int file = open("index.html", O_RDONLY | O_NONBLOCK);
            struct stat status;
            if (file != -1) {
                if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
                    read(file, reply + strlen(HEADER), sizeof reply - 1 - strlen(HEADER));
                }
                close(file);
            }
        } else {
            strcpy(reply, "Answer");
        }
        ssize_t sent = send(fd, reply, strlen(reply), 0);
        if (logging) {
            dprintf(1, "Sent [%zd]\n", sent);
        }
        if (count == -1 || get) {
            break;
        }
    }
    close(fd);
    exit(0);
}

int main(int argc, char *argv[])
{
    logging = !(argc == 3 && strcmp(argv[1], "--bare") == 0);
    if (argc != 3 - logging) {
        fprintf(stderr, "Usage: %s [--bare] PORT\n", argv[0]);
        return 1;
    }
    signal(SIGCHLD, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    int reuse = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    struct sockaddr_in server = {0};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_ANY);
    server.sin_port = htons((unsigned short)atoi(argv[argc - 1]));
    if (bind(sock, (struct sockaddr *)&server, sizeof server) == -1) {
        perror("binding stream socket");
        return 1;
    }
    listen(sock, 5);
    printf("Socket port %d\n", ntohs(server.sin_port));
    fflush(stdout);
    for (;;) {
        int connection = accept(sock, NULL, NULL);
        if (connection == -1) {
            perror("accept");
            continue;
        }
        if (fork() == 0) {
            close(sock);
            serve(connection);
        }
        close(connection);
    }
}
