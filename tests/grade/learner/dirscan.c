// A learner's dirscan in C with one fault: it frees the list that scandir returns but never the
// entries in it, which valgrind finds lost.
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1) {
            open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        }
    }
    signal(SIGXFSZ, SIG_IGN);

    const char *path = argc > 1 ? argv[1] : ".";
    struct dirent **names;
    int count = scandir(path, &names, NULL, alphasort);
    if (count < 0) {
        perror("scandir");
        return 1;
    }
    while (count-- > 0) {
        if (puts(names[count]->d_name) == EOF) {
            fprintf(stderr, "stdout: %s\n", strerror(errno));
            return 2;
        }
    }
    free(names);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "stdout: %s\n", strerror(errno));
        return 2;
    }
    return 0;
}
