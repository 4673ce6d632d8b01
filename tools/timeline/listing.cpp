/*
 * Writes a laid out trace as plain text, lane by lane. Each lane's calls and signals come from
 * entries_of in the trace's order; a call that forked is found again by its address, so the
 * entries must point at the very calls that layout.forks points at.
 */
#include <stddef.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "draw.h"
#include "entries.h"

std::string list_calls(const Layout &layout)
{
    std::map<const Call *, size_t> forked; // each fork's call, to the lane of its child
    for (const Fork &fork : layout.forks) {
        forked[fork.call] = fork.child;
    }
    size_t width = 0;
    for (const Lane &lane : layout.lanes) {
        // Two spaces follow the longest label: with "parent" and "child 0" the width is 9.
        width = std::max(width, lane.label.size() + 2);
    }
    std::string listing;
    for (const Lane &lane : layout.lanes) {
        std::string label = layout.lanes.size() == 1 ? "" : lane.label;
        label.resize(layout.lanes.size() == 1 ? 0 : width, ' ');
        for (const Entry &entry : entries_of(*lane.process)) {
            if (entry.signal != nullptr) {
                listing += label + entry.signal->text + "\n";
                continue;
            }
            listing += label + entry.call->text;
            auto child = forked.find(entry.call);
            if (child != forked.end()) {
                listing += "   (" + layout.lanes[child->second].label + ")";
            }
            listing += "\n";
        }
        if (!lane.process->ending.empty()) {
            listing += label + "+++ " + lane.process->ending + " +++\n";
        }
    }
    return listing;
}
