#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "process_start.h"

void hold_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The open takes the lowest free number, `fd`, since the lower ones are open by now;
            // without /dev/null the number stays free, as it was.
            (void)open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        }
    }
}

void ignore_file_size_signal()
{
    // It cannot fail for this signal and this action.
    (void)signal(SIGXFSZ, SIG_IGN);
}
