// The watcher machinery that poll and recordwatch share: a parent starts CHILD_COUNT children, each
// with a pipe of its own, and watches the four read ends with poll until every one has hung up.
// Each program's main installs the handler, checks its argument and seeds the generator, and
// supplies its child message and the margins of its event line. A function here that prints ends
// the process with status 2 when its line cannot be written.
#pragma once

#include <sys/types.h>

#include <poll.h>
#include <stddef.h>
#include <stdint.h>

constexpr int CHILD_COUNT = 4;
// A lifetime is the low 8 bits of one draw modulo this: 0 to 8 seconds.
constexpr int LIFETIME_MODULUS = 9;

struct Watch {
    int pipefd[CHILD_COUNT][2]; // pair i as pipe filled it: read end, write end
    pollfd *pfds;               // entry i watches pipe i's read end until it is retired
    int open_count;             // entries not yet retired
};

// Reaps every child that has ended; installed for SIGCHLD. It leaves errno as it found it.
void child_handler(int signal_number);

// Allocates the entries, zero-filled, with every one of the CHILD_COUNT still open. Ends the
// process with status 1 when the allocation fails.
void start_watch(Watch *watch);

// Draws the lifetime of child `child_index` and announces it.
uint8_t draw_life_time(uint8_t child_index);

// Creates pipe `child_index`, points its entry at the read end and forks. Returns fork's result: in
// the child (0) every descriptor end but the child's own write end is closed already. Ends the
// process with status 1 when pipe or fork fails.
pid_t spawn_child(Watch *watch, uint8_t child_index);

// Writes all `length` bytes, going on after a short write or an interrupted one. Tells whether
// they all went out; a failed write ends the attempt.
bool write_whole(int fd, const void *bytes, size_t length);

// In a child: keeps the pipe open for the lifetime, then closes it, which ends the stream, and ends
// the child with status 0.
[[noreturn]] void end_child(int write_end, uint8_t life_time);

// In the parent, once every child is started: closes the parent's write ends and serves the pipes
// until all are retired. `margin` goes at both ends of each event line. Ends the process with
// status 1 when poll, read or a retiring close fails otherwise than by an interruption.
void watch_pipes(Watch *watch, const char *margin);
