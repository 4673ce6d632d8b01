// Reads the sample runs of a guide in the notation that tests/README.md describes: indented blocks
// of "$ command" lines, each followed by the lines that the command prints. The guides' sample test
// runs them, and the what-if test compares an experiment's sample with the runner's output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

using Lines = std::vector<std::string>;

// How a command's printed lines are compared with the guide's.
enum class Order {
    AS_SHOWN, // line by line, each program's lines in their order
    ANY,      // "# order varies": the same lines, in any order
    TIMING,   // "# timing varies": as ANY, and the watchers' timing lines may come and go
};

struct Step {
    int line;            // of the command in the guide, from 1
    std::string command; // without the prompt, the order's marker or a trailing "&"
    Lines shown;         // what the guide shows it printing, the indent taken off
    Order order = Order::AS_SHOWN;
    bool background = false; // "command &": started, and left running until "kill %1"
};

struct Sample {
    int line; // of the block's first line, from 1
    std::vector<Step> steps;
    // The guide's line of a printed line shown before any command, which no step can hold; 0 when
    // the block begins with its command.
    int stray_line = 0;
};

// Every sample of the guide: every indented block that holds a "$ " line. A block is a run of lines
// indented by four spaces, or blank, that begins after a blank line; its trailing blank lines are
// not part of it.
std::vector<Sample> samples_in(std::string_view guide);

} // namespace support
