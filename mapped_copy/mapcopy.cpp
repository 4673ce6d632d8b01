// mapcopy: copies a file into another through two shared memory mappings and one memory copy; no
// read or write call moves the data. Usage: mapcopy <source> <destination>. Prints nothing when it
// works; a failure, also one during the copy or its write to the disk, is reported on standard
// error with status 1.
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
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// Only a regular file has a size that a mapping can cover: a device or a FIFO is refused.
static bool source_is_regular(int source, struct stat *status)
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

// A kernel's file (/proc/version) may report size 0 and still give bytes, which no mapping reaches:
// one byte read tells it from an empty file, and goes nowhere.
static bool source_is_empty(int source)
{
    char byte;
    const ssize_t got = read(source, &byte, 1);
    if (got == -1) {
        perror("read source");
    } else if (got == 1) {
        (void)fprintf(stderr, "source: reports size 0 but is not empty\n");
    }
    return got == 0;
}

// Not truncated, so that a longer destination keeps its tail; a new one gets the mode of a shell
// redirection.
static int open_destination(const char *name)
{
    int destination = open(name, O_RDWR | O_CREAT, 0666);
    if (destination == -1) {
        perror("open destination");
    }
    return destination;
}

// The same file under another name already holds the copy, and reserving its blocks would only fill
// its holes (or fail on a full disk).
static bool is_same_file(const struct stat &destination, const struct stat &source)
{
    return destination.st_dev == source.st_dev && destination.st_ino == source.st_ino;
}

// A failed reservation may have taken blocks (on ext4 up to a full disk), which the cut back to
// the old length returns before the report, keeping errno for it.
static void give_back(int destination, off_t old_length)
{
    const int error = errno;
    [[maybe_unused]] int cut = ftruncate(destination, old_length); // the report is all that is left
    errno = error;
}

// Reserving the blocks makes a full disk an error here instead of a SIGBUS in the copy; where they
// cannot be reserved, a zero byte at the last position grows the file that the mapping must cover.
static bool reserve(int destination, off_t old_length, off_t size)
{
    const char *failed = nullptr;
    if (fallocate(destination, 0, 0, size) == 0) {
        return true;
    } else if (errno != EOPNOTSUPP) {
        failed = "fallocate destination";
    } else if (old_length >= size) {
        return true;
    } else if (lseek(destination, size - 1, SEEK_SET) == -1) {
        failed = "lseek destination";
    } else if (write(destination, "", 1) == -1) {
        failed = "write destination";
    } else {
        return true;
    }
    give_back(destination, old_length);
    perror(failed);
    return false;
}

// Where blocks could not be reserved, a full disk shows here as pages that cannot be made present;
// a kernel that does not know the advice refuses it with EINVAL, and the copy goes on without it.
static bool populate(void *to, size_t size, int destination, off_t old_length)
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
// silently; the handler may use only async-signal-safe calls.
static void bus_error_handler(int)
{
    static constexpr char MESSAGE[] =
        "copy: bus error (the source shrank or a disk failed); the destination is incomplete\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    _exit(1);
}

// Nothing before the copy can foresee a source that shrinks now, or a disk that fails during it.
static bool catch_bus_errors()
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

int main(int argc, char *argv[])
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    if (argc != 3) {
        (void)fprintf(stderr, "Usage: %s <source> <destination>\n", argv[0]);
        return 1;
    }

    // Without O_NONBLOCK a FIFO would hold the open until a writer came, instead of being refused.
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
        // A mapping of length 0 fails, so an empty source only opens the destination, creating it.
        if (!source_is_empty(source)) {
            return 1;
        }
        if (open_destination(argv[2]) == -1) {
            return 1;
        }
        return 0;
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
    // The kernel would write the pages back after the end, where a refusal goes unseen: this is the
    // only point where a write-back failure can be told.
    if (msync(to, size, MS_SYNC) == -1) {
        perror("msync destination");
        return 1;
    }
    exit(0); // the end of the process releases both mappings and both descriptors
}
