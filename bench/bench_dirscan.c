/* bench_dirscan: the floor of dirscan, its method in plain C: the whole directory read at once by
   scandir and sorted by alphasort, the names printed last to first with puts, each entry freed
   once its line is out. Usage: bench_dirscan [directory], "." by default. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char *argv[])
{
    struct dirent **entries;
    int count = scandir(argc > 1 ? argv[1] : ".", &entries, NULL, alphasort);
    if (count < 0) {
        perror("scandir");
        return 0;
    }
    while (count-- > 0) {
        puts(entries[count]->d_name);
        free(entries[count]);
    }
    free(entries);
    return 0;
}
