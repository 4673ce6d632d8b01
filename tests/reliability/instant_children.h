// A clock value under which poll and recordwatch draw a lifetime of 0 seconds for all four
// children, so that a run of either ends at once.
#pragma once

#include <stdlib.h>

namespace reliability {

// The first such value from 1 up (about one in six thousand qualifies), or -1 if none is found.
inline long clock_for_instant_children()
{
    constexpr int CHILD_COUNT = 4;
    for (long seconds = 1; seconds < 10'000'000; ++seconds) {
        srand(static_cast<unsigned>(seconds));
        int child = 0;
        while (child < CHILD_COUNT && (rand() & 0xff) % 9 == 0) {
            ++child;
        }
        if (child == CHILD_COUNT) {
            return seconds;
        }
    }
    return -1;
}

} // namespace reliability
