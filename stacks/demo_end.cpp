#include <stdio.h>

#include "demo_end.h"

int demonstration_status()
{
    // The lines are buffered, so one that could not be written shows only in the flush or the
    // error flag.
    if (fflush(stdout) == EOF || ferror(stdout)) {
        perror("stdout");
        return 1;
    }
    return 0;
}
