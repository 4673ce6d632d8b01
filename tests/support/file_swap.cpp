// Preload library: plays another process that replaces a file while a program is working on it.
// Just before the program's SWAP_AT-th fopen (counting from 1), the file SWAP_FROM is renamed to
// the path that this fopen is about to open, so the open finds the new contents.
// Uses are counted per process; without SWAP_AT nothing is replaced.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

long opens_seen = 0;

} // namespace

extern "C" FILE *fopen(const char *path, const char *mode)
{
    static auto next = reinterpret_cast<decltype(&::fopen)>(dlsym(RTLD_NEXT, "fopen"));
    const char *at = getenv("SWAP_AT");
    const char *from = getenv("SWAP_FROM");
    opens_seen += 1;
    if (at != nullptr && from != nullptr && opens_seen == strtol(at, nullptr, 10) &&
        rename(from, path) == -1) {
        // A swap that did not happen would let the test pass for the wrong reason.
        perror("file_swap: rename");
        _exit(125);
    }
    return next(path, mode);
}
