// The lanes of a trace's picture and listing: one per process, named from what the trace shows.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "trace.h"

struct Lane {
    const Process *process;
    std::string label; // "parent", "child 0"; "listener", "connection 1"; "process 4242"
};

struct Fork {
    size_t parent; // lane index
    size_t child;
    const Call *call; // the parent's call that made the child
};

struct Layout {
    std::vector<Lane> lanes; // the processes that no traced process forked, then the forked ones
    std::vector<Fork> forks; // in the order of their forks
};

// The lanes: the first process is the parent and its forks' children are children from 0, unless
// it accepts a connection: then it is the listener and they are connections from 1. A process
// that no traced process forked is named by its ID.
Layout lay_out(const Trace &trace);
