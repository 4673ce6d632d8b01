/* bench_dirdump: the floor of dirdump, its method in plain C: opendir, readdir to the end with one
   printf of the same format per entry, closedir. Usage: bench_dirdump [directory], "/" by
   default. */
#include <dirent.h>
#include <stdio.h>

int main(int argc, char *argv[])
{
    DIR *directory = opendir(argc > 1 ? argv[1] : "/");
    if (directory == NULL) {
        perror("diropen");
        return 1;
    }
    for (struct dirent *entry; (entry = readdir(directory)) != NULL;) {
        printf("%lu - %s [%hhu] %hu\n", entry->d_ino, entry->d_name, entry->d_type,
               entry->d_reclen);
    }
    closedir(directory);
    return 0;
}
