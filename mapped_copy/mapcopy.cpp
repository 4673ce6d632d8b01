// mapcopy: copies a file into another through two shared memory mappings and one memory copy; no
// read or write call moves the data. Usage: mapcopy <source> <destination>. Prints nothing when it
// works; a failure, also one in the middle of the copy, is reported on standard error with status
// 1. A source that cannot be used leaves the destination alone, a failed reservation its length.
#include <sys/mman.h>
#include <sys/stat.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "process_start.h"

// C library headers older than the advice (Linux 5.14) lack its name; the value is the kernel's.
// A kernel older than the advice refuses it with EINVAL, which the copy below accepts.
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

namespace {

// Only a regular file has a size that a mapping can cover: a device or a FIFO is refused.
bool source_is_regular(int source, struct stat *status)
{
    if (fstat(source, status) == -1) {
        perror("fstat source");
        return false;
    }
    if (!S_ISREG(status->st_mode)) {
        (void)fprintf(stderr, "source: not a regular file\n");
        return false;
    }
    return true;
}

// Not truncated, so that a longer destination keeps its tail; a new one gets the mode that a shell
// redirection would give it.
int open_destination(const char *name)
{
    int destination = open(name, O_RDWR | O_CREAT, 0666);
    if (destination == -1) {
        perror("open destination");
    }
    return destination;
}

// An empty source has nothing to map, and a mapping of length 0 fails: the destination is only
// opened, and so created when it is missing.
int copy_empty_source(const char *destination_name)
{
    return open_destination(destination_name) == -1 ? 1 : 0;
}

// The same file under another name (a hard link, a symbolic link) already holds the copy, and
// growing or rewriting it first would lose its bytes.
bool is_same_file(const struct stat &destination, const struct stat &source)
{
    return destination.st_dev == source.st_dev && destination.st_ino == source.st_ino;
}

// A failed reservation may have taken blocks, on ext4 up to a full disk: cutting the destination
// back to its old length gives them back before the report, and its old bytes stand, since the copy
// has not started. errno is kept for the report.
void give_back(int destination, off_t old_length)
{
    const int error = errno;
    // The result is not needed: if the cut fails, the report is all that is left to give.
    [[maybe_unused]] int cut = ftruncate(destination, old_length);
    errno = error;
}

// Reserving the blocks makes a full disk an error here instead of a SIGBUS in the middle of the
// copy. Where blocks cannot be reserved, a shorter destination grows by a zero byte at its last
// position, since a mapping reaches only the bytes that the file has.
bool reserve(int destination, off_t old_length, off_t size)
{
    if (fallocate(destination, 0, 0, size) == 0) {
        return true;
    }
    if (errno != EOPNOTSUPP) {
        give_back(destination, old_length);
        perror("fallocate destination");
        return false;
    }
    if (old_length >= size) {
        return true;
    }
    if (lseek(destination, size - 1, SEEK_SET) == -1) {
        give_back(destination, old_length);
        perror("lseek destination");
        return false;
    }
    if (write(destination, "", 1) == -1) {
        give_back(destination, old_length);
        perror("write destination");
        return false;
    }
    return true;
}

// Where blocks could not be reserved, a full disk shows here, as pages that cannot be made present,
// and not as a SIGBUS during the copy; a kernel that does not know the advice refuses it with
// EINVAL.
bool populate(void *to, size_t size, int destination, off_t old_length)
{
    if (madvise(to, size, MADV_POPULATE_WRITE) == 0 || errno == EINVAL) {
        return true;
    }
    give_back(destination, old_length);
    if (errno == EFAULT) {
        (void)fprintf(stderr, "madvise destination: no room for the pages, or an I/O error\n");
    } else {
        perror("madvise destination");
    }
    return false;
}

// A page that the copy cannot reach raises SIGBUS, whose default action would end the process
// without a word and leave a destination that looks complete. The handler may use only
// async-signal-safe calls.
void bus_error_handler(int)
{
    static constexpr char MESSAGE[] =
        "copy: bus error (the source shrank or a disk failed); the destination is incomplete\n";
    // Nothing is left to try if the report cannot be written, so its count is not needed.
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    _exit(1);
}

// Nothing before the copy can foresee a source that shrinks now, or a disk that fails during it.
bool catch_bus_errors()
{
    struct sigaction on_bus_error {};
    on_bus_error.sa_handler = bus_error_handler;
    (void)sigemptyset(&on_bus_error.sa_mask); // it fails only without a set
    if (sigaction(SIGBUS, &on_bus_error, nullptr) == -1) {
        perror("sigaction");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    if (argc != 3) {
        (void)fprintf(stderr, "Usage: %s <source> <destination>\n", argv[0]);
        return 1;
    }

    // The source is opened, checked and mapped before the destination is touched. Without
    // O_NONBLOCK a FIFO would hold the open until a writer came, instead of being refused.
    int source = open(argv[1], O_RDONLY | O_NONBLOCK);
    if (source == -1) {
        perror("open source");
        return 1;
    }
    struct stat source_status;
    if (!source_is_regular(source, &source_status)) {
        return 1;
    }
    if (source_status.st_size == 0) {
        return copy_empty_source(argv[2]);
    }
    const size_t size = static_cast<size_t>(source_status.st_size); // never negative here
    void *from = mmap(nullptr, size, PROT_READ, MAP_SHARED, source, 0);
    if (from == MAP_FAILED) {
        perror("mmap source");
        return 1;
    }

    int destination = open_destination(argv[2]);
    if (destination == -1) {
        return 1;
    }
    struct stat destination_status;
    if (fstat(destination, &destination_status) == -1) {
        perror("fstat destination");
        return 1;
    }
    if (is_same_file(destination_status, source_status)) {
        return 0;
    }
    const off_t old_length = destination_status.st_size;
    if (!reserve(destination, old_length, source_status.st_size)) {
        return 1;
    }
    void *to = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, destination, 0);
    if (to == MAP_FAILED) {
        perror("mmap destination");
        return 1;
    }
    if (!populate(to, size, destination, old_length)) {
        return 1;
    }
    if (!catch_bus_errors()) {
        return 1;
    }

    memcpy(to, from, size);
    // The shared mapping carries the bytes into the file; the end of the process releases both
    // mappings and both descriptors.
    exit(0);
}
