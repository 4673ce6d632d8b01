// poll: one parent watches the pipes of four children with poll; each child sends the argument,
// its index and its lifetime, keeps its pipe open for that lifetime (0 to 8 s) and then hangs up.
// Usage: poll <string>. Wrong usage or a failed call (reported by perror) ends with status 1,
// output that cannot be written (reported as "stdout") with status 2.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "process_start.h"
#include "watcher.h"

int main(int argc, char *argv[])
{
    hold_standard_descriptors();
    ignore_file_size_signal();
    install_child_handler();

    if (argc != 2) {
        (void)fprintf(stderr, "Usage: %s <string>\n", argv[0]);
        return 1;
    }
    srand(static_cast<unsigned>(time(nullptr)));

    Watch watch;
    start_watch(&watch);
    for (uint8_t i = 0; i < CHILD_COUNT; ++i) {
        uint8_t life_time = draw_life_time(i);
        const Piece message[] = {{argv[1], strlen(argv[1])}, {&i, 1}, {&life_time, 1}};
        spawn_child(&watch, i, life_time, message);
    }
    watch_pipes(&watch, "  ");
    return 0;
}
