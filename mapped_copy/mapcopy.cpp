// mapcopy: copies a file into another through two shared memory mappings and one memory copy; no
// read or write call moves the data. Usage: mapcopy <source> <destination>. Prints nothing when it
// works; a failure, also one in the middle of the copy, is reported on standard error with status
// 1, and the destination is left alone when the source cannot be used.
#include <sys/mman.h>
#include <sys/stat.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// C library headers older than the advice (Linux 5.14) lack its name; the value is the kernel's.
// A kernel older than the advice refuses it with EINVAL, which the copy below accepts.
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

namespace {

// A page that the copy cannot reach raises SIGBUS, whose default action would end the process
// without a word and leave a destination that looks complete: the source shrank after it was
// measured, or a disk failed. The handler may use only async-signal-safe calls.
void bus_error_handler(int)
{
    static constexpr char MESSAGE[] =
        "copy: bus error (the source shrank or a disk failed); the destination is incomplete\n";
    // Nothing is left to try if the report cannot be written, so its count is not needed.
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    _exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        fprintf(stderr, "Usage: %s <source> <destination>\n", argv[0]);
        return 1;
    }

    // The source is opened, checked and mapped first, so that a source that cannot be copied
    // leaves the destination as it was. Without O_NONBLOCK a FIFO would hold the open until a
    // writer came; with it the FIFO is refused below as not a regular file. For a regular file the
    // flag changes nothing.
    int source = open(argv[1], O_RDONLY | O_NONBLOCK);
    if (source == -1) {
        perror("open source");
        return 1;
    }
    struct stat source_status;
    if (fstat(source, &source_status) == -1) {
        perror("fstat source");
        return 1;
    }
    if (!S_ISREG(source_status.st_mode)) {
        fprintf(stderr, "source: not a regular file\n");
        return 1;
    }
    const off_t source_size = source_status.st_size;
    const size_t size = static_cast<size_t>(source_size); // a regular file's size is never negative
    void *from = nullptr;
    // A mapping of length 0 fails, and an empty source has nothing to map. The mapping covers the
    // size that fstat reports, so a file that reports 0, as those under /proc do, copies as empty.
    if (size > 0) {
        from = mmap(nullptr, size, PROT_READ, MAP_SHARED, source, 0);
        if (from == MAP_FAILED) {
            perror("mmap source");
            return 1;
        }
    }

    // Not truncated: a longer destination keeps its tail, and one that is the source its bytes. A
    // new one gets the mode that a shell redirection would give it.
    int destination = open(argv[2], O_RDWR | O_CREAT, 0666);
    if (destination == -1) {
        perror("open destination");
        return 1;
    }
    if (size == 0) {
        return 0;
    }
    struct stat destination_status;
    if (fstat(destination, &destination_status) == -1) {
        perror("fstat destination");
        return 1;
    }
    // The same file under another name (a hard link, a symbolic link) already holds the copy.
    if (destination_status.st_dev == source_status.st_dev &&
        destination_status.st_ino == source_status.st_ino) {
        return 0;
    }
    // The blocks for the copy are reserved before it starts, so that a full disk is an error here
    // instead of a SIGBUS in the middle of the copy. The whole range is reserved whatever the
    // destination's length, since one that is long enough may still have holes. A shorter
    // destination grows to the source's length on the way, its new bytes reading as zero; a longer
    // one keeps its tail.
    if (fallocate(destination, 0, 0, source_size) == -1) {
        if (errno != EOPNOTSUPP) {
            perror("fallocate destination");
            return 1;
        }
        // A mapping reaches only bytes that the file has, so where blocks cannot be reserved a
        // shorter destination still grows, by a zero byte at the last position; a full disk then
        // shows when the pages are made present.
        if (destination_status.st_size < source_size) {
            if (lseek(destination, source_size - 1, SEEK_SET) == -1) {
                perror("lseek destination");
                return 1;
            }
            if (write(destination, "", 1) == -1) {
                perror("write destination");
                return 1;
            }
        }
    }
    void *to = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, destination, 0);
    if (to == MAP_FAILED) {
        perror("mmap destination");
        return 1;
    }
    // Making every destination page present and writable in one call is advice that saves a fault
    // at each page during the copy; a kernel that does not know the advice refuses it with EINVAL,
    // and the copy then faults the pages in. Any other failure would strike the copy as well, so
    // it ends the program here, while the destination still holds its own bytes. EFAULT is a page
    // that cannot be written: no room for it where blocks could not be reserved, or an I/O error.
    if (madvise(to, size, MADV_POPULATE_WRITE) == -1 && errno != EINVAL) {
        if (errno == EFAULT) {
            fprintf(stderr, "madvise destination: no room for the pages, or an I/O error\n");
        } else {
            perror("madvise destination");
        }
        return 1;
    }
    // Nothing above can foresee a source that shrinks now, or a disk that fails during the copy.
    struct sigaction on_bus_error {};
    on_bus_error.sa_handler = bus_error_handler;
    (void)sigemptyset(&on_bus_error.sa_mask); // it fails only without a set
    if (sigaction(SIGBUS, &on_bus_error, nullptr) == -1) {
        perror("sigaction");
        return 1;
    }
    memcpy(to, from, size);
    // The shared mapping carries the bytes into the file; exit ends the process, and the end of
    // the process releases both mappings and both descriptors.
    exit(0);
}
