// Two runs compared process by process: each lane of the first with the lane of the same name in
// the second, their own calls and then their signals' handlers, and where each pair first parts.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "draw.h"
#include "layout.h"
#include "normalise.h"

// The index of a lane that one run lacks.
inline constexpr size_t NO_LANE = static_cast<size_t>(-1);

struct Parting {
    size_t first;  // the lane in the first run, or NO_LANE
    size_t second; // in the second
    bool handled;  // in the signals' handlers rather than the process's own calls
    size_t step;   // the first step that differs
};

struct Comparison {
    std::vector<Course> first;
    std::vector<Course> second;
    // The own calls' partings by the time at which the first run parts, then the handlers'
    // likewise: a signal comes whenever the kernel delivers it, so the course that the program
    // takes is told first.
    std::vector<Parting> partings;
};

Comparison compare_runs(const Layout &first, const Layout &second);

// When the course parts: at the step's time, or at the process's end when it has no more.
long long parting_time(const Course &course, bool handled, size_t step);

// The plain text of the partings, each with the calls around it, or the sentence that says that
// the runs do not differ; the runs are named after their traces.
std::string describe_comparison(const Comparison &comparison, const std::string &first_name,
                                const std::string &second_name);

// The mark of the first parting in the lanes of the first run (0) or the second (1): none when the
// runs do not differ or that run lacks the lane.
std::vector<Mark> first_parting_marks(const Comparison &comparison, int run);
