#include <algorithm>
#include <vector>

#include "entries.h"

std::vector<Entry> entries_of(const Process &process)
{
    // The reader adds a split call when it ends, so its calls are sorted by the lines they began
    // on.
    std::vector<const Call *> calls;
    for (const Call &call : process.calls) {
        calls.push_back(&call);
    }
    std::stable_sort(calls.begin(), calls.end(),
                     [](const Call *a, const Call *b) { return a->line < b->line; });
    std::vector<Entry> entries;
    auto signal = process.signals.begin();
    for (const Call *call : calls) {
        for (; signal != process.signals.end() && signal->line < call->line; ++signal) {
            entries.push_back(Entry{nullptr, &*signal});
        }
        entries.push_back(Entry{call, nullptr});
    }
    for (; signal != process.signals.end(); ++signal) {
        entries.push_back(Entry{nullptr, &*signal});
    }
    return entries;
}
