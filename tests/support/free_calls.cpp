/*
 * Wraps free so that, while recording is on, block addresses go into a fixed array before the real
 * free runs.
 */
#include "free_calls.h"

#include <stddef.h>

extern "C" void __real_free(void *block);

namespace {

// Fixed room: free must not allocate.
constexpr size_t KEPT = 64;
const void *recorded[KEPT];
size_t recorded_count = 0;
bool recording = false;

} // namespace

extern "C" void __wrap_free(void *block)
{
    if (recording && recorded_count < KEPT) {
        recorded[recorded_count++] = block;
    }
    __real_free(block);
}

namespace support {

void start_recording_frees()
{
    recorded_count = 0;
    recording = true;
}

std::vector<const void *> recorded_frees()
{
    // Paused so that a free made while building the vector is not recorded.
    recording = false;
    std::vector<const void *> blocks(recorded, recorded + recorded_count);
    recording = true;
    return blocks;
}

} // namespace support
