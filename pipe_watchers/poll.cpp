// poll: one parent watches the pipes of four children with poll; each child sends the argument,
// its index and its lifetime, keeps its pipe open for that lifetime (0 to 8 s) and then hangs up.
// Usage: poll <string>. Wrong usage or a failed call (reported by perror) ends with status 1.
#include <string.h>

#include "watcher.h"

int main(int argc, char *argv[])
{
    Watch watch;
    start_watch(&watch, argc, argv);
    for (uint8_t i = 0; i < CHILD_COUNT; ++i) {
        uint8_t life_time = draw_life_time(i);
        if (spawn_child(&watch, i) == 0) {
            int write_end = watch.pipefd[i][1];
            write_whole(write_end, argv[1], strlen(argv[1]));
            write_whole(write_end, &i, 1);
            write_whole(write_end, &life_time, 1);
            end_child(write_end, life_time);
        }
    }
    watch_pipes(&watch, "  ");
    return 0;
}
