// The watcher machinery that poll and recordwatch share: a parent starts CHILD_COUNT children, each
// with a pipe of its own, and watches the four read ends with poll until every one has hung up.
// Each program supplies its child message and the margins of its event line; a function here that
// prints ends the process with status 2 when its line cannot be written. The parent's failures end
// it with _exit, since its lines go straight out by write and no stdio buffer waits to be flushed.
#pragma once

#include <poll.h>
#include <stddef.h>
#include <stdint.h>

#include <span>

constexpr int CHILD_COUNT = 4;
// A lifetime is the low 8 bits of one draw modulo this: 0 to 8 seconds.
constexpr int LIFETIME_MODULUS = 9;

struct Watch {
    int pipefd[CHILD_COUNT][2]; // pair i as pipe filled it: read end, write end
    pollfd *pfds;               // entry i watches pipe i's read end until it is retired
    int open_count;             // entries not yet retired
};

// Reaps every child that has ended, and leaves errno as it found it.
void child_handler(int signal_number);

void install_child_handler();

// Allocates the entries zero-filled, with all CHILD_COUNT of them open, or ends the process with
// status 1 when the allocation fails.
void start_watch(Watch *watch);

// Draws the lifetime of child `child_index` and announces it.
uint8_t draw_life_time(uint8_t child_index);

// One piece of a child's message: the bytes that one write sends.
struct Piece {
    const void *bytes;
    size_t length;
};

// Creates pipe `child_index`, points its entry at the read end and forks a child that sends
// `message` piece by piece, keeps its pipe open for `life_time` seconds and ends, so that only the
// parent returns (or the process ends with status 1 when pipe or fork fails).
void spawn_child(Watch *watch, uint8_t child_index, uint8_t life_time,
                 std::span<const Piece> message);

// Once every child is started, closes the parent's write ends and serves the pipes until all are
// retired, with `margin` at both ends of each event line, or ends the process with status 1 when
// poll, read or a retiring close fails otherwise than by an interruption.
void watch_pipes(Watch *watch, const char *margin);
