#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "compare.h"

static constexpr size_t CONTEXT = 3; // the common calls shown before a parting, and after it
static constexpr size_t SHOWN = 8;   // of each run's calls in a change
// The calls after a parting that are aligned, to tell where the two take up the same calls again.
static constexpr size_t WINDOW = 256;

static constexpr const char *NO_DIFFERENCE =
    "No difference: the two runs make the same calls, process by process.\n";

// The course of a lane that one run lacks.
static const Course NO_COURSE{"", "", {}, {}, 0};

enum class Side { BOTH, FIRST, SECOND };

struct Aligned {
    Side side;
    const Step *step;
};

static const std::vector<Step> &steps_of(const Course &course, bool handled)
{
    return handled ? course.handled : course.own;
}

// The names that the lanes of two runs are matched by: their labels, but a root that no traced
// process forked, named by its ID, by its place among such roots.
static std::vector<std::string> keys_of(const std::vector<Course> &courses)
{
    std::vector<std::string> keys;
    int others = 0;
    for (const Course &course : courses) {
        keys.push_back(course.label.starts_with("process ") ? "process #" + std::to_string(others++)
                                                            : course.label);
    }
    return keys;
}

// The index of the first step where the two differ, or their common length when they do not.
static size_t first_difference(const std::vector<Step> &a, const std::vector<Step> &b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at].text == b[at].text) {
        ++at;
    }
    return at;
}

long long parting_time(const Course &course, bool handled, size_t step)
{
    const std::vector<Step> &steps = steps_of(course, handled);
    return step < steps.size() ? steps[step].at : course.end;
}

Comparison compare_runs(const Layout &first, const Layout &second)
{
    Comparison comparison{normalise(first), normalise(second), {}};
    std::vector<std::string> first_keys = keys_of(comparison.first);
    std::vector<std::string> second_keys = keys_of(comparison.second);
    std::map<std::string, size_t> second_lanes;
    for (size_t j = 0; j < second_keys.size(); ++j) {
        second_lanes.emplace(second_keys[j], j);
    }
    std::vector<bool> matched(second_keys.size(), false);
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < first_keys.size(); ++i) {
        auto found = second_lanes.find(first_keys[i]);
        size_t j = found == second_lanes.end() ? NO_LANE : found->second;
        if (j != NO_LANE) {
            matched[j] = true;
        }
        pairs.emplace_back(i, j);
    }
    for (size_t j = 0; j < matched.size(); ++j) {
        if (!matched[j]) {
            pairs.emplace_back(NO_LANE, j);
        }
    }
    for (const auto &[i, j] : pairs) {
        const Course &a = i == NO_LANE ? NO_COURSE : comparison.first[i];
        const Course &b = j == NO_LANE ? NO_COURSE : comparison.second[j];
        for (bool handled : {false, true}) {
            const std::vector<Step> &x = steps_of(a, handled);
            const std::vector<Step> &y = steps_of(b, handled);
            size_t step = first_difference(x, y);
            if (step < x.size() || step < y.size()) {
                comparison.partings.push_back(Parting{i, j, handled, step});
            }
        }
    }
    auto order = [&comparison](const Parting &parting) {
        long long first_at =
            parting.first == NO_LANE
                ? 0
                : parting_time(comparison.first[parting.first], parting.handled, parting.step);
        long long second_at =
            parting.second == NO_LANE
                ? 0
                : parting_time(comparison.second[parting.second], parting.handled, parting.step);
        return std::make_tuple(parting.handled, parting.first == NO_LANE, first_at, second_at);
    };
    std::stable_sort(comparison.partings.begin(), comparison.partings.end(),
                     [&order](const Parting &a, const Parting &b) { return order(a) < order(b); });
    return comparison;
}

// The steps of both from `from` on, as far as the window reaches, each marked as the two runs'
// or as one's alone: the longest common subsequence, one run's steps before the other's.
static std::vector<Aligned> aligned(const std::vector<Step> &a, const std::vector<Step> &b,
                                    size_t from)
{
    size_t n = a.size() > from ? std::min(a.size() - from, WINDOW) : 0;
    size_t m = b.size() > from ? std::min(b.size() - from, WINDOW) : 0;
    // The length of the common subsequence of the steps from i and from j on.
    std::vector<uint16_t> common((n + 1) * (m + 1), 0);
    auto at = [&common, m](size_t i, size_t j) -> uint16_t & { return common[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;) {
        for (size_t j = m; j-- > 0;) {
            at(i, j) = a[from + i].text == b[from + j].text
                           ? static_cast<uint16_t>(at(i + 1, j + 1) + 1)
                           : std::max(at(i + 1, j), at(i, j + 1));
        }
    }
    std::vector<Aligned> steps;
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && a[from + i].text == b[from + j].text) {
            steps.push_back(Aligned{Side::BOTH, &a[from + i]});
            ++i;
            ++j;
        } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
            steps.push_back(Aligned{Side::FIRST, &a[from + i++]});
        } else {
            steps.push_back(Aligned{Side::SECOND, &b[from + j++]});
        }
    }
    return steps;
}

static std::string line(const char *mark, const std::string &label, const std::string &text)
{
    return mark + label + text + "\n";
}

// The parting's steps: a few common ones before it, then its change, each run's calls in it up to
// a few, the first run's first, then the steps after it up to a few common ones.
static std::string describe_parting(const std::vector<Step> &a, const std::vector<Step> &b,
                                    size_t step, const std::string &label)
{
    std::string text;
    for (size_t k = step > CONTEXT ? step - CONTEXT : 0; k < step; ++k) {
        text += line("  ", label, a[k].text);
    }
    std::vector<Aligned> steps = aligned(a, b, step);
    std::string changed[2];
    size_t counts[2] = {0, 0};
    size_t k = 0;
    for (; k < steps.size() && steps[k].side != Side::BOTH; ++k) {
        size_t side = steps[k].side == Side::FIRST ? 0 : 1;
        if (counts[side]++ < SHOWN) {
            changed[side] += line(side == 0 ? "- " : "+ ", label, steps[k].step->text);
        }
    }
    // A change that the window does not close holds every step after it.
    if (k == steps.size()) {
        counts[0] = a.size() - std::min(a.size(), step);
        counts[1] = b.size() - std::min(b.size(), step);
    }
    for (size_t side = 0; side < 2; ++side) {
        text += changed[side];
        if (counts[side] > SHOWN) {
            text += line(side == 0 ? "- " : "+ ", label,
                         "... " + std::to_string(counts[side] - SHOWN) + " more");
        }
    }
    // Then the steps up to the third that the two share, with the changes among them.
    size_t shared = 0;
    size_t later[2] = {0, 0};
    for (; k < steps.size() && shared < CONTEXT; ++k) {
        size_t side = steps[k].side == Side::FIRST ? 0 : 1;
        if (steps[k].side == Side::BOTH) {
            ++shared;
        } else if (later[side]++ == SHOWN) {
            break;
        }
        const char *mark = steps[k].side == Side::BOTH ? "  " : side == 0 ? "- " : "+ ";
        text += line(mark, label, steps[k].step->text);
    }
    return text;
}

std::string describe_comparison(const Comparison &comparison, const std::string &first_name,
                                const std::string &second_name)
{
    if (comparison.partings.empty()) {
        return NO_DIFFERENCE;
    }
    size_t width = 0;
    for (const std::vector<Course> *run : {&comparison.first, &comparison.second}) {
        for (const Course &course : *run) {
            width = std::max(width, course.label.size() + 2);
        }
    }
    std::string text = "Calls only in the first run, " + first_name + ", are marked -; only in " +
                       "the second, " + second_name + ", +.\n";
    bool first = true;
    for (const Parting &parting : comparison.partings) {
        const Course &a = parting.first == NO_LANE ? NO_COURSE : comparison.first[parting.first];
        const Course &b = parting.second == NO_LANE ? NO_COURSE : comparison.second[parting.second];
        const Course &named = parting.first == NO_LANE ? b : a;
        bool alone = comparison.first.size() == 1 && comparison.second.size() == 1;
        std::string name = alone && !named.program.empty() ? named.program
                           : named.program.empty()         ? named.label
                                                   : named.label + " (" + named.program + ")";
        text += first ? "\nThe runs part first in " : "\nAnd in ";
        text += parting.handled ? "the signal handlers of " + name : name;
        text += parting.first == NO_LANE    ? ", which only the second run has"
                : parting.second == NO_LANE ? ", which only the first run has"
                                            : "";
        text += ":\n";
        // As the listing shows them, without a label when each run is one process.
        std::string label = named.label;
        label.resize(alone ? 0 : width, ' ');
        text += describe_parting(steps_of(a, parting.handled), steps_of(b, parting.handled),
                                 parting.step, label);
        first = false;
    }
    return text;
}

std::vector<Mark> first_parting_marks(const Comparison &comparison, int run)
{
    if (comparison.partings.empty()) {
        return {};
    }
    const Parting &parting = comparison.partings.front();
    size_t lane = run == 0 ? parting.first : parting.second;
    if (lane == NO_LANE) {
        return {};
    }
    const Course &course = (run == 0 ? comparison.first : comparison.second)[lane];
    const std::vector<Step> &steps = steps_of(course, parting.handled);
    std::string what = parting.step < steps.size() ? steps[parting.step].text : "its end";
    // The call's name, the signal's (after "--- "), or the process's end ("+++ exited ...").
    std::string name = what.substr(0, what.find('('));
    if (what.starts_with("--- ")) {
        name = what.substr(4, what.find(' ', 4) - 4);
    } else if (what.starts_with("+++ ") || parting.step >= steps.size()) {
        name = "its end";
    }
    return {Mark{lane, parting_time(course, parting.handled, parting.step),
                 "first difference: " + name, "the runs first differ here, at " + what}};
}
