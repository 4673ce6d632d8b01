// A process's calls and signals in the order of the trace, as its listing shows them and as two
// runs are compared.
#pragma once

#include <vector>

#include "trace.h"

// One of the two, the other null.
struct Entry {
    const Call *call;
    const Signal *signal;
};

std::vector<Entry> entries_of(const Process &process);
