// What the benchmark's tables share: medians, the host's steal time over a table, and the ratios
// of chosen pairs of rows, taken round by round, with their spread and their target.
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace bench {

// Above this share of steal time, the host took enough of the CPUs that a ratio means little.
constexpr double STEAL_WARNING_PERCENT = 1.0;

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The machine's CPU time so far, from the first line of /proc/stat, in clock ticks.
struct CpuTimes {
    unsigned long long total = 0;
    unsigned long long steal = 0;
};

inline CpuTimes cpu_times()
{
    CpuTimes times;
    FILE *file = fopen("/proc/stat", "r");
    if (file == nullptr) {
        return times;
    }
    // user nice system idle iowait irq softirq steal; guest time is counted in user already.
    unsigned long long fields[8] = {};
    if (fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &fields[0], &fields[1],
               &fields[2], &fields[3], &fields[4], &fields[5], &fields[6], &fields[7]) == 8) {
        for (unsigned long long field : fields) {
            times.total += field;
        }
        times.steal = fields[7];
    }
    fclose(file);
    return times;
}

// The line under a table: the host's steal time while the table was measured, with a warning
// when it is high enough to distrust the ratios.
inline void print_steal(const CpuTimes &before, const CpuTimes &after)
{
    unsigned long long total = after.total - before.total;
    double percent = total == 0 ? 0
                                : 100.0 * static_cast<double>(after.steal - before.steal) /
                                      static_cast<double>(total);
    printf("\nSteal time of the host during this table: %.2f %% of all CPU time.\n", percent);
    if (percent > STEAL_WARNING_PERCENT) {
        printf("WARNING: steal time above %.0f %%: the host took CPU time from this machine, so "
               "the ratios of this table are not to be trusted.\n",
               STEAL_WARNING_PERCENT);
    }
}

// One row's measurements, one value per round (times or rates), and its peak memory if known.
struct Series {
    std::string label;
    std::vector<double> values;
    double peak_kib = 0;
};

// "A|B" or "A|B|<=1.05" or "A|B|>=1.25": the ratio of row A to row B, and the line it should keep.
struct Pair {
    std::string first;
    std::string second;
    char bound = 0; // '<', '>' or 0 for a ratio that is only reported
    double limit = 0;
};

inline bool parse_pair(const std::string &text, Pair *pair)
{
    size_t bar = text.find('|');
    if (bar == std::string::npos) {
        return false;
    }
    pair->first = text.substr(0, bar);
    std::string rest = text.substr(bar + 1);
    size_t second_bar = rest.find('|');
    pair->second = rest.substr(0, second_bar);
    if (second_bar == std::string::npos) {
        return !pair->first.empty() && !pair->second.empty();
    }
    std::string target = rest.substr(second_bar + 1);
    if (target.size() < 3 || (target.compare(0, 2, "<=") != 0 && target.compare(0, 2, ">=") != 0)) {
        return false;
    }
    pair->bound = target[0];
    char *end = nullptr;
    pair->limit = strtod(target.c_str() + 2, &end);
    return *end == '\0' && !pair->first.empty() && !pair->second.empty();
}

inline const Series *find_series(const std::vector<Series> &rows, const std::string &label)
{
    for (const Series &row : rows) {
        if (row.label == label) {
            return &row;
        }
    }
    return nullptr;
}

// The ratios of the pairs, each over the rounds in which both rows ran side by side: the median
// and the range of the per-round ratios, the ratio of the peak memories, and the target's verdict.
inline void print_pairs(const std::vector<Pair> &pairs, const std::vector<Series> &rows,
                        const char *quantity, bool with_memory)
{
    if (pairs.empty()) {
        return;
    }
    printf("\n| ratio | %s, median of the rounds | lowest – highest round |%s target |\n", quantity,
           with_memory ? " peak memory |" : "");
    printf("|---|---:|---:|%s---|\n", with_memory ? "---:|" : "");
    for (const Pair &pair : pairs) {
        const Series *first = find_series(rows, pair.first);
        const Series *second = find_series(rows, pair.second);
        if (first == nullptr || second == nullptr) {
            fprintf(stderr, "bench: no row \"%s\" for a ratio\n",
                    (first == nullptr ? pair.first : pair.second).c_str());
            continue;
        }
        std::vector<double> ratios;
        for (size_t round = 0; round < std::min(first->values.size(), second->values.size());
             ++round) {
            if (second->values[round] > 0) {
                ratios.push_back(first->values[round] / second->values[round]);
            }
        }
        double middle = median(ratios);
        double low = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
        double high = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
        printf("| %s ÷ %s | %.2f | %.2f – %.2f |", pair.first.c_str(), pair.second.c_str(), middle,
               low, high);
        if (with_memory) {
            printf(" %.2f |", second->peak_kib > 0 ? first->peak_kib / second->peak_kib : 0.0);
        }
        if (pair.bound == 0) {
            printf(" (reported) |\n");
            continue;
        }
        // Judged on the median as printed, so that a 1.05 shown against a line of 1.05 is met.
        double shown = std::round(middle * 100) / 100;
        bool met = pair.bound == '<' ? shown <= pair.limit : shown >= pair.limit;
        bool crossed = low <= pair.limit && pair.limit <= high;
        printf(" %s %.2f: %s", pair.bound == '<' ? "≤" : "≥", pair.limit, met ? "met" : "NOT met");
        if (!met) {
            printf(", off by %.0f %%", 100 * std::abs(shown / pair.limit - 1));
        }
        printf("%s |\n", crossed ? "; the rounds fall on both sides" : "");
    }
}

} // namespace bench

#endif
