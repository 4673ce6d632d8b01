// The two ways to show a laid out trace: a picture, and a listing of its calls in text.
#pragma once

#include <string>

#include "layout.h"
#include "trace.h"

// An SVG picture: one lane per process on a time axis, its calls as marks, its waits as bars, its
// forks and the SIGCHLD of its children as arrows, and a legend of the marks it holds.
std::string draw_picture(const Trace &trace, const Layout &layout);

// Each lane's calls, signals and end, one a line, in the order of the trace, after the lane's name
// (left out for a trace of one process); a fork names the child it made.
std::string list_calls(const Layout &layout);
