/*
 * Finds for each process of a trace the call that forked it, and from that orders and names the
 * lanes. Processes without such a call come first, in the trace's order, then the forked ones by
 * the time of their fork. The lanes and forks point into the trace, which must outlive the layout
 * and keep its processes and calls in place.
 */
#include <stddef.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "layout.h"

static bool accepts(const Process &process)
{
    return std::any_of(process.calls.begin(), process.calls.end(),
                       [](const Call &call) { return is_accept_call(call.name); });
}

Layout lay_out(const Trace &trace)
{
    struct Forked {
        size_t parent;
        const Call *call;
    };
    std::map<size_t, Forked> forked; // by process index
    for (size_t i = 0; i < trace.processes.size(); ++i) {
        for (const Call &call : trace.processes[i].calls) {
            // A child's first line comes after its parent's: the first process is a root, and
            // a trace that claims otherwise makes no loop of forks.
            if (call.child > static_cast<long>(i)) {
                // The first call to claim a child keeps it; a later claim of the same child
                // changes nothing.
                forked.try_emplace(static_cast<size_t>(call.child), Forked{i, &call});
            }
        }
    }
    std::vector<size_t> roots;
    std::vector<std::pair<Forked, size_t>> children;
    for (size_t i = 0; i < trace.processes.size(); ++i) {
        auto found = forked.find(i);
        if (found == forked.end()) {
            roots.push_back(i);
        } else {
            children.emplace_back(found->second, i);
        }
    }
    std::sort(children.begin(), children.end(), [](const auto &a, const auto &b) {
        const Call &x = *a.first.call;
        const Call &y = *b.first.call;
        return x.start != y.start ? x.start < y.start : x.line < y.line;
    });
    Layout layout;
    // Process 0 is never a child, since a child's index must exceed its parent's, so there is a
    // first root whenever the trace holds a process.
    const bool server = accepts(trace.processes[roots.front()]);
    std::map<size_t, size_t> lane_of; // process index to lane index
    for (size_t root : roots) {
        const Process &process = trace.processes[root];
        std::string label = layout.lanes.empty() ? (server ? "listener" : "parent")
                                                 : "process " + std::to_string(process.pid);
        lane_of[root] = layout.lanes.size();
        layout.lanes.push_back(Lane{&process, label});
    }
    size_t number = server ? 1 : 0;
    for (const auto &[fork, index] : children) {
        std::string label = (server ? "connection " : "child ") + std::to_string(number++);
        lane_of[index] = layout.lanes.size();
        layout.lanes.push_back(Lane{&trace.processes[index], label});
    }
    // A second pass, as a forked process can be a parent too: by now every lane has its index.
    for (const auto &[fork, index] : children) {
        layout.forks.push_back(Fork{lane_of[fork.parent], lane_of[index], fork.call});
    }
    return layout;
}
