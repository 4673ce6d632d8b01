// dirscan: lists the names in one directory, read at once by scandir and sorted by alphasort,
// printed last to first. Usage: dirscan [directory], "." by default; further arguments are ignored.
// A directory that cannot be read is reported as "scandir", status 1; output that cannot be written
// is reported as "stdout", status 2.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

#include "process_start.h"
#include "stream_checks.h"

int main(int argc, char *argv[])
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    const char *path = argc > 1 ? argv[1] : ".";
    dirent **entries = nullptr;
    // No locale is set, so alphasort compares the names byte by byte.
    int count = scandir(path, &entries, nullptr, alphasort);
    if (count < 0) {
        perror("scandir");
        return 1;
    }
    // Each entry goes as soon as its line is out, so the list shrinks while it is printed.
    while (count-- > 0) {
        // A line whose write fails is reported at once, while errno is still that write's.
        if (puts(entries[count]->d_name) == EOF) {
            perror("stdout");
            return 2;
        }
        free(entries[count]);
    }
    free(entries);
    if (!standard_output_arrived()) {
        perror("stdout");
        return 2;
    }
    return 0;
}
