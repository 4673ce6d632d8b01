// dirdump: prints every entry of one directory in the order readdir returns them, with the raw
// fields: inode number, name, type code and record length. Usage: dirdump [directory], "/" by
// default. A directory that cannot be opened is reported as "diropen", a failed read as "readdir"
// after the lines read before it, a failed close as "closedir", each with status 1; output that
// cannot be written is reported as "stdout", status 2.
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>

#include "process_start.h"

int main(int argc, char *argv[])
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    const char *path = argc > 1 ? argv[1] : "/";
    DIR *directory = opendir(path);
    if (directory == nullptr) {
        perror("diropen");
        return 1;
    }
    // readdir returns null both at the end and on a failure; only errno, cleared before each call,
    // tells them apart.
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(directory);
        if (entry == nullptr) {
            break;
        }
        // A lost line is caught here, while errno still says why: the next clearing would hide it.
        // The type of the inode number differs between C libraries and architectures; the widest
        // unsigned type holds any of them.
        if (printf("%ju - %s [%hhu] %hu\n", static_cast<uintmax_t>(entry->d_ino), entry->d_name,
                   entry->d_type, entry->d_reclen) < 0) {
            perror("stdout");
            return 2;
        }
    }
    int read_error = errno;
    // The lines read so far go out ahead of any report, so that they come first where the two
    // streams meet.
    if (fflush(stdout) == EOF || ferror(stdout)) {
        perror("stdout");
        return 2;
    }
    if (read_error != 0) {
        errno = read_error;
        perror("readdir");
        // The directory goes with the process.
        return 1;
    }
    if (closedir(directory) == -1) {
        perror("closedir");
        return 1;
    }
    return 0;
}
