// dirdump: prints every entry of one directory in the order readdir returns them, with the raw
// fields: inode number, name, type code and record length. Usage: dirdump [directory], "/" by
// default. A directory that cannot be opened is reported as "diropen" with status 1; a failed read
// ends the dump as the end of the directory would.
#include <dirent.h>
#include <stdio.h>

int main(int argc, char *argv[])
{
    const char *path = argc > 1 ? argv[1] : "/";
    DIR *directory = opendir(path);
    if (directory == nullptr) {
        perror("diropen");
        return 1;
    }
    for (const dirent *entry = readdir(directory); entry != nullptr; entry = readdir(directory)) {
        printf("%lu - %s [%hhu] %hu\n", entry->d_ino, entry->d_name, entry->d_type,
               entry->d_reclen);
    }
    if (closedir(directory) == -1) {
        perror("closedir");
        return 1;
    }
    return 0;
}
