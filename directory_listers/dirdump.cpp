// dirdump: prints every entry of one directory as readdir returns it: inode, name, type, length.
// Usage: dirdump [directory], "/" by default. A failed open, read or close is reported as
// "diropen", "readdir" (after the lines read before it) or "closedir", status 1; output that
// cannot be written as "stdout", status 2.
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>

#include "process_start.h"
#include "stream_checks.h"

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
    // readdir returns null both at the end and on a failure, and sets errno only on a failure, so
    // errno is cleared before each call: an error left by an earlier call would pass for one.
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(directory);
        if (entry == nullptr) {
            break;
        }
        // The inode number's type differs between C libraries and architectures; the widest
        // unsigned type holds any of them.
        auto inode = static_cast<uintmax_t>(entry->d_ino);
        int printed =
            printf("%ju - %s [%hhu] %hu\n", inode, entry->d_name, entry->d_type, entry->d_reclen);
        // A lost line is caught here, while errno still says why: the next clearing would hide it.
        if (printed < 0) {
            perror("stdout");
            return 2;
        }
    }
    int read_error = errno;
    // The lines read so far go out ahead of any report, so that they come first where the two
    // streams meet.
    if (!standard_output_arrived()) {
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
