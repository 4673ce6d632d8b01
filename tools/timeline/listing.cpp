#include <stddef.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "draw.h"

std::string list_calls(const Layout &layout)
{
    std::map<const Call *, size_t> forked; // each fork's call, to the lane of its child
    for (const Fork &fork : layout.forks) {
        forked[fork.call] = fork.child;
    }
    size_t width = 0;
    for (const Lane &lane : layout.lanes) {
        width = std::max(width, lane.label.size() + 2);
    }
    std::string listing;
    for (const Lane &lane : layout.lanes) {
        std::string label = layout.lanes.size() == 1 ? "" : lane.label;
        label.resize(layout.lanes.size() == 1 ? 0 : width, ' ');
        // The calls and the signals of a process, merged in the order of their lines.
        const Process &process = *lane.process;
        std::vector<const Call *> calls;
        for (const Call &call : process.calls) {
            calls.push_back(&call);
        }
        std::stable_sort(calls.begin(), calls.end(),
                         [](const Call *a, const Call *b) { return a->line < b->line; });
        auto signal = process.signals.begin();
        for (const Call *call : calls) {
            for (; signal != process.signals.end() && signal->line < call->line; ++signal) {
                listing += label + signal->text + "\n";
            }
            listing += label + call->text;
            auto child = forked.find(call);
            if (child != forked.end()) {
                listing += "   (" + layout.lanes[child->second].label + ")";
            }
            listing += "\n";
        }
        for (; signal != process.signals.end(); ++signal) {
            listing += label + signal->text + "\n";
        }
        if (!process.ending.empty()) {
            listing += label + "+++ " + process.ending + " +++\n";
        }
    }
    return listing;
}
