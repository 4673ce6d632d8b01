// bench_files: fills an empty folder with COUNT empty files under random names, fast enough for a
// million, so that the directory listers have a large folder to read.
// Usage: bench_files DIR COUNT. Names are 8 to 20 letters, digits, '_' and '-', from a fixed seed.
// Status 1 on wrong usage or a failed call.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        fprintf(stderr, "Usage: %s DIR COUNT\n", argv[0]);
        return 1;
    }
    long count = atol(argv[2]);
    int dir = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (dir == -1) {
        perror(argv[1]);
        return 1;
    }
    static constexpr char LETTERS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    std::mt19937_64 random(20240);
    std::string name;
    long made = 0;
    while (made < count) {
        name.assign(8 + random() % 13, ' ');
        for (char &c : name) {
            c = LETTERS[random() % (std::size(LETTERS) - 1)];
        }
        int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd == -1) {
            if (errno == EEXIST) {
                continue; // a name drawn twice: draw another
            }
            perror(name.c_str());
            return 1;
        }
        close(fd);
        ++made;
    }
    return 0;
}
