// The fixed-clock library that fixed-clock preloads into its command (tools/fixed-clock.cpp):
// time() answers with the value of FIXED_TIME, so that a learner, or a test, knows the seed that a
// program takes from the clock and sees the same draws on every run. Without FIXED_TIME the real
// clock answers.
#include <sys/syscall.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

extern "C" time_t time(time_t *result)
{
    time_t now = 0;
    const char *fixed = getenv("FIXED_TIME");
    if (fixed != nullptr) {
        now = static_cast<time_t>(strtoll(fixed, nullptr, 10));
    } else {
        timespec ts{};
        syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    if (result != nullptr) {
        *result = now;
    }
    return now;
}
