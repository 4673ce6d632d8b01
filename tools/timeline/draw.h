// The two ways to show a laid out trace: a picture, and a listing of its calls in text.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "layout.h"
#include "trace.h"

// An SVG picture: one lane per process on a time axis, its calls as marks, its waits as bars, its
// forks and the SIGCHLD of its children as arrows, and a legend of the marks it holds.
std::string draw_picture(const Trace &trace, const Layout &layout);

// A place in a lane to point out, with a short label under it and what its tooltip says.
struct Mark {
    size_t lane;
    long long at;
    std::string label;
    std::string text;
};

// A run of a picture of several, under its heading.
struct Run {
    const Trace *trace;
    const Layout *layout;
    std::string heading;
    std::vector<Mark> marks;
};

// The runs one above the other, each under its heading on a time axis of its own, their marks
// ringed, with one legend.
std::string draw_runs(const std::vector<Run> &runs);

// Each lane's calls, signals and end, one a line, in the order of the trace, after the lane's name
// (left out for a trace of one process); a fork names the child it made.
std::string list_calls(const Layout &layout);
