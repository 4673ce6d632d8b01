// recordwatch: the pipe watcher of poll with another message: each child sends the 16-byte image
// of its ChildRecord (its lifetime and the address of the argument), in one write.
// Usage: recordwatch <string>. Wrong usage or a failed call (reported by perror) ends with
// status 1, output that cannot be written (reported as "stdout") with status 2.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "process_start.h"
#include "watcher.h"

struct ChildRecord {
    uint8_t life_time;
    char *text; // the parent's address of the argument; the characters themselves never travel
};
// The message is this 16-byte image, a byte, seven bytes of padding and an 8-byte pointer, so the
// check holds only where pointers have 8 bytes.
static_assert(sizeof(ChildRecord) == 16);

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
    ChildRecord records[CHILD_COUNT];
    // Cleared, padding and all, so that bytes 1 to 7 of each message carry no stray memory out.
    memset(records, 0, sizeof records);
    for (uint8_t i = 0; i < CHILD_COUNT; ++i) {
        uint8_t life_time = draw_life_time(i);
        records[i].life_time = life_time;
        records[i].text = argv[1];
        const Piece message[] = {{&records[i], sizeof records[i]}};
        spawn_child(&watch, i, life_time, message);
    }
    watch_pipes(&watch, " ");
    return 0;
}
