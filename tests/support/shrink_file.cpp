// Preload library: shrinks a file at the moment a program asks for the pages of a mapping to be
// made present for writing (madvise with MADV_POPULATE_WRITE), that is after it has measured and
// mapped its files and before it copies, so that a test can pull bytes away from under a mapping
// at a known point. Chosen through the environment:
//   SHRINK_FILE  the file to shrink, once (nothing happens without it)
//   SHRINK_TO    its new length in bytes; 0 when absent
#include <sys/mman.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" int madvise(void *address, size_t length, int advice)
{
    static auto next = reinterpret_cast<decltype(&::madvise)>(dlsym(RTLD_NEXT, "madvise"));
    static bool shrunk = false;
    const char *path = getenv("SHRINK_FILE");
    if (advice == MADV_POPULATE_WRITE && path != nullptr && !shrunk) {
        shrunk = true;
        const char *to = getenv("SHRINK_TO");
        // The result is not needed: a failure shows in the test, which finds the file as long as
        // before.
        [[maybe_unused]] int truncated =
            truncate(path, to == nullptr ? 0 : static_cast<off_t>(strtoll(to, nullptr, 10)));
    }
    return next(address, length, advice);
}
