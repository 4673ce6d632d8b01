// Draws a trace of `strace -f -ttt -o FILE` as an SVG picture on standard output: one lane per
// process on a time axis, its calls as marks, its waits as bars, its forks and the SIGCHLD of
// its children as arrows. Usage: timeline [--server] TRACE. A trace that cannot be read is refused
// with the number of its line and status 1; a usage error ends with status 2.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "trace.h"

// Turns a parsed trace into one string of SVG, then writes that string out. lay_out orders the
// processes into lanes and notes who forked whom; draw derives the scale and page size from the
// lanes and the run's length; the other draw functions append their markup to one shared Page. Its
// origin and span must be set before anything is placed, because x_of maps times through them. SVG
// paints in document order, so the order of the calls in draw decides what covers what. Output
// starts after the whole picture is built, so a refused trace leaves standard output empty.
static constexpr const char *USAGE = "usage: timeline [--server] TRACE >PICTURE.svg\n";

// Compared with the whole name of a call. The C library's fork() may show up in a trace as clone,
// so the kernel's names stand here beside fork.
static constexpr std::string_view FORK_CALLS[] = {"clone", "clone3", "fork", "vfork"};

// The page: a column of lane labels, then the plot, whose 800 pixels hold the whole run: 100 a
// second for a run of 8 s.
static constexpr double LABEL_WIDTH = 120;
static constexpr double PLOT_WIDTH = 800;
// 950 pixels: the 30 to the right of the plot leave room for the half of the last tick's label
// that reaches past x = 920.
static constexpr double PAGE_WIDTH = LABEL_WIDTH + PLOT_WIDTH + 30;
static constexpr double TOP = 16;
static constexpr double LANE_HEIGHT = 64;
static constexpr double TICK = 9;         // half the height of a call's mark
static constexpr double BAR = 6;          // half the height of a wait's bar
static constexpr double MIN_BAR = 3;      // the narrowest wait that is drawn as a bar
static constexpr double CLUSTER = 4;      // calls closer than this share one mark
// An estimate, as the program has no font to measure; it decides whether a text fits its bar or
// would run into the label before it.
static constexpr double CHAR_WIDTH = 6.7; // of the 11-pixel monospace labels
static constexpr size_t LABEL_NAMES = 3;  // the calls that a mark's label names
static constexpr size_t TITLE_LINES = 40; // the calls that a mark's tooltip lists

static constexpr const char *CALL_COLOUR = "#333333";
static constexpr const char *WAIT_FILL = "#c6dbef";
static constexpr const char *WAIT_COLOUR = "#2171b5";
static constexpr const char *INTERRUPT_COLOUR = "#d62728";
static constexpr const char *FORK_COLOUR = "#238b45";
static constexpr const char *SIGNAL_COLOUR = "#e6550d";
static constexpr const char *EXIT_COLOUR = "#000000";

// The process belongs to the Trace, which must outlive the lane and keep its process vector
// unchanged. lay_out fills in y last, once the order of the lanes is settled.
struct Lane {
    const Process *process;
    std::string label;
    double y; // of its line
};

// Both indices count lanes, not places in trace.processes; `at` is the start of the fork call, so
// the arrow leaves the parent there and not where the call returned.
struct Fork {
    size_t parent; // lane index
    size_t child;
    long long at;
};

// The picture so far, with the scale that all its parts share. The span is the run's length
// rounded up to whole ticks, at least 1000 microseconds, so x_of can divide by it.
struct Page {
    std::string svg;
    long long origin; // the time of the trace's first line
    long long span;   // of the time axis, in microseconds
};

// Appends printf-style text to the picture. The attribute lets the compiler check the arguments
// against the format. Nothing is escaped here: text taken from the trace has to go through
// escaped() first.
[[gnu::format(printf, 2, 3)]] static void add(Page &page, const char *format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A formatting error adds nothing to the picture.
    if (length < 0) {
        return;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        page.svg.append(small, static_cast<size_t>(length));
        return;
    }
    // vsnprintf returned the full length although it cut the text, so a second pass with exactly
    // that room succeeds. It also writes a terminating null: 600 characters need 601 bytes, and
    // pop_back drops the last one. The arguments are started afresh because the first pass used
    // them up.
    std::string large(static_cast<size_t>(length) + 1, '\0');
    va_start(args, format);
    vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    large.pop_back();
    page.svg += large;
}

// Makes text fit for SVG content and for quoted attributes. It goes through the input once, so the
// ampersand of an entity it has just written is not escaped again: a<b&c becomes a&lt;b&amp;c.
static std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

static bool is_one_of(std::string_view name, const std::string_view *names, size_t count)
{
    return std::find(names, names + count, name) != names + count;
}

// The horizontal place of a time, in pixels. With a span of 8 s, a call 2 s after the origin lies
// at 120 + 2000000 * 800 / 8000000 = 320. Times outside the span are not clamped.
static double x_of(const Page &page, long long at)
{
    return LABEL_WIDTH +
           static_cast<double>(at - page.origin) * PLOT_WIDTH / static_cast<double>(page.span);
}

// Seconds since the trace's first line, to the microsecond.
static std::string seconds(const Page &page, long long at)
{
    char text[32];
    long long micros = at - page.origin;
    // The six padded digits keep the zeros after the point: 1050000 microseconds read 1.050000.
    // The time must not lie before the origin, or the remainder would be negative; read_trace
    // keeps the earliest line's time as the trace's first.
    snprintf(text, sizeof text, "%lld.%06lld", micros / 1000000, micros % 1000000);
    return text;
}

// A waiting call too short to see as a bar counts as an instant one: at 100 pixels a second the
// limit is 30 ms. draw_lane asks this twice, once for the bars and once for the marks, so that
// each call is drawn as one or the other.
static bool is_bar(const Page &page, const Call &call)
{
    return is_waiting_call(call.name) && x_of(page, call.end) - x_of(page, call.start) >= MIN_BAR;
}

// The lanes: the processes that no traced process forked first, then the forked ones in the order
// of their forks, named as the trace tour names them.
static std::vector<Lane> lay_out(const Trace &trace, bool server, std::vector<Fork> &forks)
{
    // A fork seen from its child. The parent is a process index here, because the lanes have no
    // order yet; the last loop over the children translates it.
    struct Forked {
        size_t parent;
        long long at;
        size_t order;
    };
    std::map<int, size_t> by_pid;
    for (size_t i = 0; i < trace.processes.size(); ++i) {
        by_pid[trace.processes[i].pid] = i;
    }
    std::map<size_t, Forked> forked; // by process index
    size_t order = 0;
    for (size_t i = 0; i < trace.processes.size(); ++i) {
        for (const Call &call : trace.processes[i].calls) {
            if (!is_one_of(call.name, FORK_CALLS, std::size(FORK_CALLS))) {
                continue;
            }
            // A fork still unfinished at the end of the trace names no child.
            size_t equals = call.text.rfind(" = ");
            // atoi reads the number that the result starts with: " = 4321" gives 4321, a failed "
            // = -1 EAGAIN" gives -1 and " = ?" gives 0, and the test for a positive ID below drops
            // the last two.
            int pid = equals == std::string::npos ? 0 : atoi(call.text.c_str() + equals + 3);
            auto child = by_pid.find(pid);
            // A child that left no line in the trace has no lane to point at, and a process cannot
            // be its own child.
            if (pid > 0 && child != by_pid.end() && child->second != i) {
                // The first fork found for a child stays. The order number rises even when nothing
                // is added; gaps do no harm, since it is only compared.
                forked.try_emplace(child->second, Forked{i, call.start, order++});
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
    // By the time of the fork, then by the order in which the scan met it. std::sort does not keep
    // equal elements in place, so without the second key two forks in one microsecond could swap
    // their numbers.
    std::sort(children.begin(), children.end(), [](const auto &a, const auto &b) {
        return a.first.at != b.first.at ? a.first.at < b.first.at : a.first.order < b.first.order;
    });
    std::vector<Lane> lanes;
    std::map<size_t, size_t> lane_of; // process index to lane index
    for (size_t root : roots) {
        const Process &process = trace.processes[root];
        // The first root gets the leading name; any further root, whose fork the trace does not
        // show, goes by its process ID.
        std::string label = lanes.empty() ? (server ? "listener" : "parent")
                                          : "process " + std::to_string(process.pid);
        lane_of[root] = lanes.size();
        lanes.push_back(Lane{&process, label, 0});
    }
    // The children of a plain run count from 0, the connections of a server from 1.
    size_t number = server ? 1 : 0;
    for (const auto &[fork, index] : children) {
        std::string label = (server ? "connection " : "child ") + std::to_string(number++);
        lane_of[index] = lanes.size();
        lanes.push_back(Lane{&trace.processes[index], label, 0});
    }
    // A separate pass, since a parent may itself be a forked process: by now lane_of holds an
    // entry for each process. Looking up a missing one would quietly add lane 0.
    for (const auto &[fork, index] : children) {
        forks.push_back(Fork{lane_of[fork.parent], lane_of[index], fork.at});
    }
    // The line runs through the middle of its lane: 48 for the first, 112 for the second.
    for (size_t i = 0; i < lanes.size(); ++i) {
        lanes[i].y = TOP + LANE_HEIGHT * static_cast<double>(i) + LANE_HEIGHT / 2;
    }
    return lanes;
}

// A step of 1, 2 or 5 times a power of ten that divides the run into at most ten ticks.
static long long tick_step(long long duration)
{
    // Starts at one millisecond and tries the steps in rising order, so the smallest that fits
    // wins. For a run of 3.2 s, 0.2 s reaches only 2 s in ten ticks, but 0.5 s reaches 5 s, so the
    // step is 500000.
    long long step = 1000;
    for (;;) {
        for (long long factor : {1, 2, 5}) {
            if (duration <= step * factor * 10) {
                return step * factor;
            }
        }
        step *= 10;
    }
}

static void draw_axis(Page &page, long long step, double top, double bottom)
{
    // As many decimals as the step needs to tell neighbouring ticks apart: 0.5 s takes one, 0.02 s
    // two, 0.001 s three.
    int decimals = step >= 1000000 ? 0 : step >= 100000 ? 1 : step >= 10000 ? 2 : 3;
    add(page, "<g class=\"axis\" font-size=\"13\" fill=\"#444444\" text-anchor=\"middle\">\n");
    // The span is a multiple of the step, so the last tick falls exactly on the right end of the
    // plot.
    for (long long at = 0; at <= page.span; at += step) {
        double x = x_of(page, page.origin + at);
        add(page,
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n"
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444444\"/>\n"
            "<text x=\"%.1f\" y=\"%.1f\">%.*f s</text>\n",
            x, top, x, bottom, x, bottom, x, bottom + 6, x, bottom + 21, decimals,
            static_cast<double>(at) / 1e6);
    }
    add(page,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444444\"/>\n"
        "<text x=\"%.1f\" y=\"%.1f\">seconds since the first traced call</text>\n</g>\n",
        LABEL_WIDTH, bottom, LABEL_WIDTH + PLOT_WIDTH, bottom, LABEL_WIDTH + PLOT_WIDTH / 2,
        bottom + 40);
}

// Centred on (x, y): the path starts at the upper left corner, draws one diagonal, jumps up 10
// pixels and draws the other.
static void draw_cross(Page &page, double x, double y)
{
    add(page,
        "<path d=\"M%.1f %.1fl10 10m0 -10l-10 10\" stroke=\"%s\" stroke-width=\"2.5\" "
        "fill=\"none\"/>\n",
        x - 5, y - 5, INTERRUPT_COLOUR);
}

// Draws one wait with its tooltip. The call's text is escaped because it may hold quotes and angle
// brackets; its name needs no escaping, as read_call accepts only lower-case letters, digits and
// underscores.
static void draw_bar(Page &page, const Lane &lane, const Call &call)
{
    double x = x_of(page, call.start);
    double width = x_of(page, call.end) - x;
    add(page, "<g class=\"%s\"><title>%s from %s s to %s s: %s</title>\n",
        call.interrupted ? "interrupted" : "wait", lane.label.c_str(),
        seconds(page, call.start).c_str(), seconds(page, call.end).c_str(),
        escaped(call.text).c_str());
    add(page,
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" stroke=\"%s\"/>\n",
        x, lane.y - BAR, width, 2 * BAR, WAIT_FILL, WAIT_COLOUR);
    // The name is written below the bar, and only if it fits the bar's width with some room:
    // "read" needs 4 * 6.7 + 8 = 34.8 pixels. The tooltip tells the rest.
    if (width >= CHAR_WIDTH * static_cast<double>(call.name.size()) + 8) {
        add(page,
            "<text x=\"%.1f\" y=\"%.1f\" font-family=\"monospace\" font-size=\"11\" "
            "fill=\"%s\">%s</text>\n",
            x + 3, lane.y + BAR + 13, WAIT_COLOUR, call.name.c_str());
    }
    // At the right end, the moment at which the signal cut the wait short.
    if (call.interrupted) {
        draw_cross(page, x + width, lane.y);
    }
    add(page, "</g>\n");
}

// What a mark's label says: the calls it stands for, by name, with their counts.
static std::string cluster_label(const std::vector<const Call *> &calls)
{
    // A vector and not a map, so that the names stay in the order of their first call: close,
    // close, read gives "close×2 read".
    std::vector<std::pair<std::string, int>> counts;
    for (const Call *call : calls) {
        auto found = std::find_if(counts.begin(), counts.end(),
                                  [call](const auto &count) { return count.first == call->name; });
        if (found == counts.end()) {
            counts.emplace_back(call->name, 1);
        } else {
            ++found->second;
        }
    }
    std::string label;
    for (size_t i = 0; i < counts.size() && i < LABEL_NAMES; ++i) {
        label += (i == 0 ? "" : " ") + counts[i].first;
        if (counts[i].second > 1) {
            label += "\u00d7" + std::to_string(counts[i].second);
        }
    }
    // Stands for the names left out, from the fourth different one on.
    if (counts.size() > LABEL_NAMES) {
        label += " \u2026";
    }
    return label;
}

// One mark for the calls close together; its label is left out where it would overlap the one
// before. An interrupted call among them turns the mark into a cross.
static void draw_cluster(Page &page, const Lane &lane, const std::vector<const Call *> &calls,
                         double &label_end)
{
    // The calls must not be empty and must be sorted by start: the first one gives the mark its
    // place and its time.
    const Call &first = *calls.front();
    double x = x_of(page, first.start);
    bool interrupted =
        std::any_of(calls.begin(), calls.end(), [](const Call *call) { return call->interrupted; });
    // The cross gets a group of its own, with the first interrupted call as its tooltip. The
    // upright mark and the list of all the calls follow in the next group.
    if (interrupted) {
        const Call *call =
            *std::find_if(calls.begin(), calls.end(), [](const Call *c) { return c->interrupted; });
        add(page, "<g class=\"interrupted\"><title>%s from %s s to %s s: %s</title>\n",
            lane.label.c_str(), seconds(page, call->start).c_str(),
            seconds(page, call->end).c_str(), escaped(call->text).c_str());
        draw_cross(page, x, lane.y);
        add(page, "</g>\n");
    }
    add(page, "<g class=\"calls\"><title>%s at %s s:", lane.label.c_str(),
        seconds(page, first.start).c_str());
    for (size_t i = 0; i < calls.size() && i < TITLE_LINES; ++i) {
        add(page, "\n%s %s", seconds(page, calls[i]->start).c_str(),
            escaped(calls[i]->text).c_str());
    }
    // With 45 calls the tooltip lists 40 and ends in "... and 5 more".
    if (calls.size() > TITLE_LINES) {
        add(page, "\n... and %zu more", calls.size() - TITLE_LINES);
    }
    add(page, "</title>\n");
    add(page,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
        "stroke-width=\"2\"/>\n",
        x, lane.y - TICK, x, lane.y + TICK, CALL_COLOUR);
    std::string label = cluster_label(calls);
    // The multiplication and ellipsis signs take more than one byte for their one character.
    size_t characters = 0;
    // In UTF-8 each byte after a character's first has 10 as its top bits. Skipping those counts
    // characters: "close×2" is 8 bytes but 7 characters.
    for (char c : label) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    double width = CHAR_WIDTH * static_cast<double>(characters);
    // A label near the right edge ends at the edge, over the calls before its mark.
    double start = std::min(x - 2, PAGE_WIDTH - 4 - width);
    // label_end belongs to the caller and carries over from one cluster of the lane to the next.
    // "read" at x = 320 starts at 318, is 26.8 wide and moves the limit to 350.8, so a mark at 340
    // gets no label. A label left out does not move the limit, which gives the next one its
    // chance.
    if (start >= label_end) {
        add(page,
            "<text x=\"%.1f\" y=\"%.1f\" font-family=\"monospace\" font-size=\"11\" "
            "fill=\"%s\">%s</text>\n",
            start, lane.y - TICK - 4, CALL_COLOUR, escaped(label).c_str());
        label_end = start + width + 6;
    }
    add(page, "</g>\n");
}

// Draws a process from back to front: its line, the waits, the marks over them, then its end.
static void draw_lane(Page &page, const Lane &lane)
{
    const Process &process = *lane.process;
    add(page,
        "<g class=\"lane\"><text x=\"14\" y=\"%.1f\" font-size=\"15\" "
        "font-weight=\"bold\">%s</text>\n",
        lane.y + 5, escaped(lane.label).c_str());
    add(page,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999999\" "
        "stroke-width=\"2\"/>\n",
        x_of(page, process.start), lane.y, x_of(page, process.end), lane.y);
    for (const Call &call : process.calls) {
        if (is_bar(page, call)) {
            draw_bar(page, lane, call);
        }
    }
    // The instant calls, and the signals other than SIGCHLD, whose arrows show them.
    std::vector<Call> signals;
    // Each signal becomes a call of no length, so that it can share marks, labels and tooltips
    // with the calls around it.
    for (const Signal &signal : process.signals) {
        if (signal.name != "SIGCHLD") {
            signals.push_back(Call{signal.name, signal.text, signal.at, signal.at, false});
        }
    }
    std::vector<const Call *> marks;
    for (const Call &call : process.calls) {
        if (!is_bar(page, call)) {
            marks.push_back(&call);
        }
    }
    // Pointers into `signals` are taken only now that it is complete; growing the vector
    // afterwards could move its elements and leave them dangling.
    for (const Call &signal : signals) {
        marks.push_back(&signal);
    }
    // The signals were appended behind all the calls, while clustering needs one order of time.
    // The stable sort keeps a call before a signal of the same microsecond.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Call *a, const Call *b) { return a->start < b->start; });
    double label_end = 0;
    std::vector<const Call *> cluster;
    // The distance is measured from the cluster's first call, not from the previous one, so that a
    // long chain of close calls cannot melt into one mark. Of marks at 320, 323 and 325, the first
    // two share one and the third starts another.
    for (const Call *call : marks) {
        if (!cluster.empty() &&
            x_of(page, call->start) - x_of(page, cluster.front()->start) > CLUSTER) {
            draw_cluster(page, lane, cluster, label_end);
            cluster.clear();
        }
        cluster.push_back(call);
    }
    // The loop draws a cluster when a later call falls outside it; the last one has no such call.
    if (!cluster.empty()) {
        draw_cluster(page, lane, cluster, label_end);
    }
    // Empty when the trace has no "+++" line for the process; its line then stops at its last
    // event without an end mark.
    if (!process.ending.empty()) {
        double x = x_of(page, process.end);
        add(page,
            "<g class=\"exit\"><title>%s at %s s: %s</title>\n"
            "<rect x=\"%.1f\" y=\"%.1f\" width=\"4\" height=\"%.1f\" fill=\"%s\"/></g>\n",
            lane.label.c_str(), seconds(page, process.end).c_str(), escaped(process.ending).c_str(),
            x - 2, lane.y - TICK - 2, 2 * TICK + 4, EXIT_COLOUR);
    }
    add(page, "</g>\n");
}

// Needs the finished lanes, since an arrow joins two of them. Fork arrows run down from the call
// to the child's first line in the trace; SIGCHLD arrows run from the child's last line to the
// signal's arrival.
static void draw_arrows(Page &page, const std::vector<Lane> &lanes, const std::vector<Fork> &forks)
{
    for (const Fork &fork : forks) {
        const Lane &parent = lanes[fork.parent];
        const Lane &child = lanes[fork.child];
        double x1 = x_of(page, fork.at);
        double x2 = x_of(page, child.process->start);
        double y1 = parent.y + TICK;
        double y2 = child.y;
        // A curve that enters the new lane at its start from the left, bent further the further
        // down it goes, so that forks at almost one time do not lie on one line.
        double bend = 8 + 5 * static_cast<double>(fork.child - fork.parent);
        // The second control point is level with the end of the curve, so it arrives flat and the
        // arrowhead points right, 3 pixels short of the child's line. For a child in the next lane
        // the bend is 13.
        add(page,
            "<g class=\"fork\"><title>%s forks %s at %s s</title>\n"
            "<path d=\"M%.1f %.1fC%.1f %.1f %.1f %.1f %.1f %.1f\" fill=\"none\" stroke=\"%s\" "
            "stroke-width=\"1.5\" marker-end=\"url(#fork-head)\"/></g>\n",
            parent.label.c_str(), child.label.c_str(), seconds(page, fork.at).c_str(), x1, y1,
            x1 - bend / 2, y1 + 16, x2 - bend, y2, x2 - 3, y2, FORK_COLOUR);
    }
    std::map<int, const Lane *> by_pid;
    for (const Lane &lane : lanes) {
        by_pid[lane.process->pid] = &lane;
    }
    for (const Lane &lane : lanes) {
        for (const Signal &signal : lane.process->signals) {
            auto sender = by_pid.find(signal.sender);
            // A signal without si_pid has sender 0, and that is also the ID of the one process in
            // a trace without process IDs. The last test keeps such a lane from getting an arrow
            // to itself.
            if (signal.name != "SIGCHLD" || sender == by_pid.end() || sender->second == &lane) {
                continue;
            }
            const Lane &child = *sender->second;
            double x1 = x_of(page, child.process->end);
            double x2 = x_of(page, signal.at);
            // Both ends keep 2 pixels clear of the call marks, leaving the child's lane at its top
            // and reaching the other at its bottom.
            double y1 = child.y - TICK - 2;
            double y2 = lane.y + TICK + 2;
            add(page,
                "<g class=\"sigchld\"><title>SIGCHLD: %s ended at %s s and reaches %s at %s "
                "s</title>\n<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                "stroke-width=\"1.5\" stroke-dasharray=\"5 3\" "
                "marker-end=\"url(#signal-head)\"/></g>\n",
                child.label.c_str(), seconds(page, child.process->end).c_str(), lane.label.c_str(),
                seconds(page, signal.at).c_str(), x1, y1, x2, y2, SIGNAL_COLOUR);
        }
    }
}

// One swatch and its text, at (x, y).
static void legend_item(Page &page, double x, double y, const char *swatch, const char *text)
{
    // The swatch is ready SVG and goes in as it is. It is drawn around its own origin and must
    // stay within 30 pixels to the right, where the text begins.
    add(page, "<g transform=\"translate(%.1f %.1f)\">%s<text x=\"30\" y=\"5\">%s</text></g>\n", x,
        y, swatch, text);
}

// The swatches take their colours from the constants above but repeat the sizes as plain numbers:
// a change to BAR or TICK has to be made here too. Each must also fit its 200 bytes, as snprintf
// would cut a longer one into broken markup.
static void draw_legend(Page &page, double y)
{
    char bar[200];
    snprintf(bar, sizeof bar,
             "<rect x=\"0\" y=\"-6\" width=\"24\" height=\"12\" fill=\"%s\" stroke=\"%s\"/>",
             WAIT_FILL, WAIT_COLOUR);
    char mark[200];
    snprintf(mark, sizeof mark,
             "<line x1=\"12\" y1=\"-9\" x2=\"12\" y2=\"9\" stroke=\"%s\" stroke-width=\"2\"/>",
             CALL_COLOUR);
    char cross[200];
    snprintf(cross, sizeof cross,
             "<path d=\"M7 -5l10 10m0 -10l-10 10\" stroke=\"%s\" stroke-width=\"2.5\"/>",
             INTERRUPT_COLOUR);
    char fork[200];
    snprintf(fork, sizeof fork,
             "<line x1=\"0\" y1=\"0\" x2=\"22\" y2=\"0\" stroke=\"%s\" stroke-width=\"1.5\" "
             "marker-end=\"url(#fork-head)\"/>",
             FORK_COLOUR);
    char signal[200];
    snprintf(signal, sizeof signal,
             "<line x1=\"0\" y1=\"0\" x2=\"22\" y2=\"0\" stroke=\"%s\" stroke-width=\"1.5\" "
             "stroke-dasharray=\"5 3\" marker-end=\"url(#signal-head)\"/>",
             SIGNAL_COLOUR);
    char end[200];
    snprintf(end, sizeof end, "<rect x=\"10\" y=\"-11\" width=\"4\" height=\"22\" fill=\"%s\"/>",
             EXIT_COLOUR);
    add(page, "<g class=\"legend\" font-size=\"13\">\n");
    // Three columns of about 317 pixels, in two rows 26 pixels apart.
    double column = PAGE_WIDTH / 3;
    legend_item(page, 14, y, mark, "calls (labelled with their names)");
    legend_item(page, 14 + column, y, bar, "a call that waits");
    legend_item(page, 14 + 2 * column, y, cross, "interrupted by a signal");
    legend_item(page, 14, y + 26, fork, "fork (strace shows clone)");
    legend_item(page, 14 + column, y + 26, signal, "SIGCHLD: a child's end");
    legend_item(page, 14 + 2 * column, y + 26, end, "the process ends");
    add(page, "</g>\n");
}

static std::string draw(const Trace &trace, bool server)
{
    std::vector<Fork> forks;
    std::vector<Lane> lanes = lay_out(trace, server, forks);
    // A trace with a single line lasts 0 microseconds; 1 keeps the span above zero.
    long long duration = std::max(trace.last - trace.first, 1LL);
    long long step = tick_step(duration);
    // Rounds the run up to whole ticks: 3.2 s with a step of 0.5 s gives 7 ticks, a span of 3.5 s.
    Page page{"", trace.first, (duration + step - 1) / step * step};
    double bottom = TOP + LANE_HEIGHT * static_cast<double>(lanes.size());
    // Leaves room below the lanes for the tick labels, 21 pixels down, and the axis title, 40
    // down. The height then adds space for the legend's second row: one lane gives a bottom of 80,
    // a legend at 150 and a height of 194.
    double legend = bottom + 70;
    double height = legend + 44;
    add(page,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"14\">\n",
        PAGE_WIDTH, height, PAGE_WIDTH, height);
    add(page, "<title>A timeline of %zu %s over %s s</title>\n", lanes.size(),
        lanes.size() == 1 ? "process" : "processes", seconds(page, trace.last).c_str());
    // The arrows and the legend refer to these two markers by their ids, so a renamed id has to
    // change there as well. The white ground comes before all the visible parts, or it would hide
    // them.
    add(page,
        "<defs>\n"
        "<marker id=\"fork-head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M0 0L10 5L0 10z\" fill=\"%s\"/></marker>\n"
        "<marker id=\"signal-head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M0 0L10 5L0 10z\" fill=\"%s\"/></marker>\n"
        "</defs>\n"
        "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n",
        FORK_COLOUR, SIGNAL_COLOUR, PAGE_WIDTH, height);
    // Every second lane gets a grey band, painted before the axis so that the grid lines stay
    // visible across it.
    for (size_t i = 0; i < lanes.size(); ++i) {
        if (i % 2 == 0) {
            add(page,
                "<rect x=\"0\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f4f4f4\"/>\n",
                lanes[i].y - LANE_HEIGHT / 2, PAGE_WIDTH, LANE_HEIGHT);
        }
    }
    draw_axis(page, step, TOP, bottom);
    for (const Lane &lane : lanes) {
        draw_lane(page, lane);
    }
    // After all the lanes, since an arrow may cross several and would vanish under their bars.
    draw_arrows(page, lanes, forks);
    draw_legend(page, legend);
    add(page, "</svg>\n");
    return page.svg;
}

int main(int argc, char *argv[])
{
    bool server = false;
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--server") == 0) {
        server = true;
        first = 2;
    }
    // Help is given only when it is asked for alone; after --server the same word is a usage
    // error.
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    // The count is tested first, so argv[first] is read only when it is there. A leading dash is
    // taken for a mistyped option; a trace with such a name can be given as ./-name.
    if (argc != first + 1 || argv[first][0] == '-') {
        fputs(USAGE, stderr);
        return 2;
    }
    Trace trace;
    std::string error;
    // The message already names the file, and the line where there is one.
    if (!read_trace(argv[first], trace, error)) {
        fprintf(stderr, "timeline: %s\n", error.c_str());
        return 1;
    }
    std::string svg = draw(trace, server);
    // A picture cut short by a full disk must not pass for a whole one.
    if (fwrite(svg.data(), 1, svg.size(), stdout) != svg.size() || fflush(stdout) != 0) {
        fprintf(stderr, "timeline: standard output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
