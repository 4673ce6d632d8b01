/* bench_mapcopy: the floor of mapcopy, its method in plain C. By default with the calls that
   mapcopy makes: the destination's blocks reserved with fallocate, both files mapped shared, the
   destination's pages made present with madvise, one memcpy, then msync to wait for the disk.
   With --plain, the plain method: the destination grown by one byte written at its last position,
   two mappings, one memcpy, the same msync.
   Usage: bench_mapcopy [--plain] SOURCE DESTINATION. Status 1 when a call fails. */
#define _GNU_SOURCE
#include <sys/mman.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    int plain = argc == 4 && strcmp(argv[1], "--plain") == 0;
    if (argc != 3 + plain) {
        fprintf(stderr, "Usage: %s [--plain] SOURCE DESTINATION\n", argv[0]);
        return 1;
    }
    int source = open(argv[1 + plain], O_RDONLY);
    int destination = open(argv[2 + plain], O_RDWR | O_CREAT, 0666);
    struct stat status;
    if (source == -1 || destination == -1 || fstat(source, &status) == -1) {
        perror("bench_mapcopy");
        return 1;
    }
    size_t size = (size_t)status.st_size;
    if (plain) {
        lseek(destination, status.st_size - 1, SEEK_SET);
        write(destination, "", 1);
    } else {
        fallocate(destination, 0, 0, status.st_size);
    }
    char *from = mmap(NULL, size, PROT_READ, MAP_SHARED, source, 0);
    char *to = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, destination, 0);
    if (from == MAP_FAILED || to == MAP_FAILED) {
        perror("bench_mapcopy: mmap");
        return 1;
    }
    if (!plain) {
        madvise(to, size, MADV_POPULATE_WRITE);
    }
    memcpy(to, from, size);
    if (msync(to, size, MS_SYNC) == -1) {
        perror("bench_mapcopy: msync");
        return 1;
    }
    return 0;
}
