// Each lane's calls written so that two runs of one command read alike: a process ID as the lane
// it names, addresses, times and random bytes as placeholders, and left out what only the timing
// or the folder of a build decides. A signal's arrival and its handler's calls, which come
// whenever the kernel delivers the signal, are kept apart from the rest of the process's calls.
#pragma once

#include <string>
#include <vector>

#include "layout.h"

struct Step {
    std::string text; // as the listing shows it, with the placeholders
    long long at;
};

struct Course {
    std::string label;
    std::string program;   // the file name of what it runs: what it last executed, or its parent's
    std::vector<Step> own; // its calls, and its end
    std::vector<Step> handled; // the signals that reached it and its handlers' calls
    long long end;             // of the process
};

// One course for each lane, in the layout's order.
std::vector<Course> normalise(const Layout &layout);
