/*
 * Turns laid out traces into the text of an SVG page. Both entry points at the end go through
 * draw_run, which first sets the time scale in the shared Page, then appends the axis, the lanes,
 * the arrows and the marks, later shapes lying over earlier ones. Each shape function also notes
 * its kind in the Page, and framed uses those notes for the legend. The body is therefore drawn
 * before the header that will stand above it, as the page's height depends on the legend's rows.
 */
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "draw.h"

// The page: a column of lane labels, then the plot, whose 800 pixels hold the whole run: 100 a
// second for a run of 8 s.
static constexpr double LABEL_WIDTH = 120;
static constexpr double PLOT_WIDTH = 800;
// 950 in all: the 30 on the right leave room for the last tick's text, which is centred on the
// plot's edge.
static constexpr double PAGE_WIDTH = LABEL_WIDTH + PLOT_WIDTH + 30;
static constexpr double TOP = 16;
static constexpr double LANE_HEIGHT = 64;
static constexpr double TICK = 9;         // half the height of a call's mark
static constexpr double BAR = 6;          // half the height of a wait's bar
static constexpr double MIN_BAR = 3;      // the narrowest wait that is drawn as a bar
static constexpr double CLUSTER = 4;      // calls closer than this share one mark
// An estimate, since the width of a text is not known while the page is written; the checks for
// overlap and for the page's edge rest on it.
static constexpr double CHAR_WIDTH = 6.7; // of the 11-pixel monospace labels
static constexpr size_t LABEL_NAMES = 3;  // the calls that a mark's label names
static constexpr size_t TITLE_LINES = 40; // the calls that a mark's tooltip lists
static constexpr double LEGEND_ROW = 26;
static constexpr double HEADING = 30; // above a run of several, for its heading
static constexpr double RUN_GAP = 62; // below a run's axis, for its labels, before the next run
static constexpr double RING = 13;    // the radius of a mark's ring

static constexpr const char *CALL_COLOUR = "#333333";
static constexpr const char *WAIT_FILL = "#c6dbef";
static constexpr const char *WAIT_COLOUR = "#2171b5";
static constexpr const char *INTERRUPT_COLOUR = "#d62728";
static constexpr const char *FORK_COLOUR = "#238b45";
static constexpr const char *SIGNAL_COLOUR = "#e6550d";
static constexpr const char *EXIT_COLOUR = "#000000";
static constexpr const char *KILLED_COLOUR = "#7a0177";
static constexpr const char *MARK_COLOUR = "#e7298a";

// The kinds of mark, in the legend's order, with what the legend says of each.
enum Kind { CALLS, WAIT, INTERRUPTED, FORK, SIGCHLD, EXIT, KILLED, MARKED, KINDS };
// Indexed by Kind, so the texts must keep the enum's order. A new kind needs its text here and its
// own case in draw_legend, whose default draws the ring.
static constexpr const char *LEGEND_TEXTS[KINDS] = {
    "calls (labelled with their names)",
    "a call that waits",
    "a call that a signal interrupted",
    "fork (strace shows clone)",
    "SIGCHLD: a child's end",
    "the process exits",
    "the process is killed by a signal",
    "where the two runs first differ",
};

// What the drawing functions share. The text and the kinds drawn add up over the whole page, while
// the origin and the span are set anew for each run.
struct Page {
    std::string svg;
    long long origin; // the time of the trace's first line
    double span;      // of the time axis, in microseconds
    bool drawn[KINDS];
};

// Appends formatted text to the page. The attribute lets the compiler check the arguments against
// the format, which is the second parameter. Texts are not escaped here: a caller passes those
// from the trace through escaped first.
[[gnu::format(printf, 2, 3)]] static void add(Page &page, const char *format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A failed conversion adds nothing to the page.
    if (length < 0) {
        return;
    }
    // The length leaves out the terminating null, so 511 characters still fit the buffer and 512
    // do not.
    if (static_cast<size_t>(length) < sizeof small) {
        page.svg.append(small, static_cast<size_t>(length));
        return;
    }
    // A long tooltip is formatted again at its exact size, one more for the null that vsnprintf
    // writes and that is dropped below. The arguments need a new va_start, as the first vsnprintf
    // used them up.
    std::string large(static_cast<size_t>(length) + 1, '\0');
    va_start(args, format);
    vsnprintf(large.data(), large.size(), format, args);
    va_end(args);
    large.pop_back();
    page.svg += large;
}

// The reader made every text printable; XML's own characters are left to escape.
static std::string escaped(std::string_view text)
{
    // One pass over the input, so the ampersand of an entity just written is not escaped again.
    std::string out;
    out.reserve(text.size());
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

// Maps a time to a horizontal position on the current run's scale, so draw_run must have set the
// origin and a span above 0. With a span of 8,000,000 microseconds, a call 2 s after the origin
// lies at 120 + 2,000,000 * 800 / 8,000,000 = 320.
static double x_of(const Page &page, long long at)
{
    return LABEL_WIDTH + static_cast<double>(at - page.origin) * PLOT_WIDTH / page.span;
}

// Seconds since the trace's first line, to the microsecond.
static std::string seconds(const Page &page, long long at)
{
    char text[32];
    long long micros = at - page.origin;
    // The fraction is padded to six digits: 50 microseconds read 0.000050, not 0.50.
    snprintf(text, sizeof text, "%lld.%06lld", micros / 1000000, micros % 1000000);
    return text;
}

// The shapes, each drawn by one function, in the picture and in its legend alike.

static void draw_mark(Page &page, double x, double y)
{
    page.drawn[CALLS] = true;
    add(page,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
        "stroke-width=\"2\"/>\n",
        x, y - TICK, x, y + TICK, CALL_COLOUR);
}

// Here x is the left edge, unlike in the other marks, and y the middle of the bar's height.
static void draw_bar(Page &page, double x, double y, double width)
{
    page.drawn[WAIT] = true;
    add(page,
        "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" stroke=\"%s\"/>\n",
        x, y - BAR, width, 2 * BAR, WAIT_FILL, WAIT_COLOUR);
}

// The path starts 5 pixels left of and above the point and draws the two diagonals of a square of
// 10, so the cross is centred on the point.
static void draw_cross(Page &page, double x, double y)
{
    page.drawn[INTERRUPTED] = true;
    add(page,
        "<path d=\"M%.1f %.1fl10 10m0 -10l-10 10\" stroke=\"%s\" stroke-width=\"2.5\" "
        "fill=\"none\"/>\n",
        x - 5, y - 5, INTERRUPT_COLOUR);
}

// A curve that enters the child's lane at its start from the left, bent by `bend`.
static void draw_fork_arrow(Page &page, double x1, double y1, double x2, double y2, double bend)
{
    page.drawn[FORK] = true;
    // The second control point lies level with the end and to its left, which makes the curve
    // arrive horizontally. It stops 3 pixels short of the child's start.
    add(page,
        "<path d=\"M%.1f %.1fC%.1f %.1f %.1f %.1f %.1f %.1f\" fill=\"none\" stroke=\"%s\" "
        "stroke-width=\"1.5\" marker-end=\"url(#fork-head)\"/>\n",
        x1, y1, x1 - bend / 2, y1 + 16, x2 - bend, y2, x2 - 3, y2, FORK_COLOUR);
}

// The dashes tell it from a fork's arrow. Its head, like the fork's, is a marker that framed
// defines, and the two must agree on the marker's id.
static void draw_signal_arrow(Page &page, double x1, double y1, double x2, double y2)
{
    page.drawn[SIGCHLD] = true;
    add(page,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
        "stroke-width=\"1.5\" stroke-dasharray=\"5 3\" marker-end=\"url(#signal-head)\"/>\n",
        x1, y1, x2, y2, SIGNAL_COLOUR);
}

static void draw_exit(Page &page, double x, double y)
{
    page.drawn[EXIT] = true;
    // Centred on x and 2 pixels longer at each end than a call's mark, so it still shows where a
    // call's mark shares its place.
    add(page, "<rect x=\"%.1f\" y=\"%.1f\" width=\"4\" height=\"%.1f\" fill=\"%s\"/>\n", x - 2,
        y - TICK - 2, 2 * TICK + 4, EXIT_COLOUR);
}

// A diamond, unlike the interrupted call's cross and the exit's bar.
static void draw_killed(Page &page, double x, double y)
{
    page.drawn[KILLED] = true;
    // From the top corner clockwise: 16 pixels wide, 20 high, centred on the point.
    add(page, "<path d=\"M%.1f %.1fl8 10l-8 10l-8 -10z\" fill=\"%s\"/>\n", x, y - 10,
        KILLED_COLOUR);
}

// A ring around what a mark points out, wider than a call's mark.
static void draw_ring(Page &page, double x, double y)
{
    page.drawn[MARKED] = true;
    add(page,
        "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"none\" stroke=\"%s\" "
        "stroke-width=\"3\"/>\n",
        x, y, RING, MARK_COLOUR);
}

// A step of 1, 2 or 5 times a power of ten that divides the run into at most ten ticks; the
// largest, 10^18, divides every span that a long long holds into ten.
static long long tick_step(long long duration)
{
    // A tenth of the run, rounded up without first adding to the duration, which could overflow.
    // For 8,000,000 microseconds it is 800,000: steps up to 500,000 are too small, so 1,000,000 is
    // taken and the run gets eight ticks.
    long long tenth = duration / 10 + (duration % 10 != 0);
    for (long long step = 1000;; step *= 10) {
        for (long long factor : {1, 2, 5}) {
            if (tenth <= step * factor) {
                return step * factor;
            }
        }
    }
}

static void draw_axis(Page &page, long long step, long long ticks, double top, double bottom)
{
    // Just enough decimals to tell neighbouring ticks apart: a step of 200,000 microseconds is
    // written 0.2, one of 50,000 is written 0.05. No step is below 1000, so three are enough.
    int decimals = step >= 1000000 ? 0 : step >= 100000 ? 1 : step >= 10000 ? 2 : 3;
    add(page, "<g class=\"axis\" font-size=\"13\" fill=\"#444444\" text-anchor=\"middle\">\n");
    for (long long tick = 0; tick <= ticks; ++tick) {
        // Placed by the tick's number, which agrees with x_of because the span is exactly the step
        // times the ticks. There is at least one tick to divide by, as a run's duration is at
        // least 1.
        double x =
            LABEL_WIDTH + PLOT_WIDTH * static_cast<double>(tick) / static_cast<double>(ticks);
        add(page,
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n"
            "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444444\"/>\n"
            "<text x=\"%.1f\" y=\"%.1f\">%.*f s</text>\n",
            x, top, x, bottom, x, bottom, x, bottom + 6, x, bottom + 21, decimals,
            static_cast<double>(tick) * static_cast<double>(step) / 1e6);
    }
    add(page,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444444\"/>\n"
        "<text x=\"%.1f\" y=\"%.1f\">seconds since the first traced call</text>\n</g>\n",
        LABEL_WIDTH, bottom, LABEL_WIDTH + PLOT_WIDTH, bottom, LABEL_WIDTH + PLOT_WIDTH / 2,
        bottom + 40);
}

// The one test that divides a lane's calls: draw_lane gives those that pass a bar and clusters the
// rest, so that no call is drawn twice or lost. It depends on the scale, so a wait can be a bar in
// a short run and a mere mark in a long one.
static bool is_bar(const Page &page, const Call &call)
{
    return is_waiting_call(call.name) && x_of(page, call.end) - x_of(page, call.start) >= MIN_BAR;
}

static void draw_wait(Page &page, const Lane &lane, double y, const Call &call)
{
    double x = x_of(page, call.start);
    double width = x_of(page, call.end) - x;
    // The group's title is what a viewer shows as a tooltip over the shapes inside it.
    add(page, "<g class=\"%s\"><title>%s from %s s to %s s: %s</title>\n",
        call.interrupted ? "interrupted" : "wait", lane.label.c_str(),
        seconds(page, call.start).c_str(), seconds(page, call.end).c_str(),
        escaped(call.text).c_str());
    draw_bar(page, x, y, width);
    // The name goes under the bar only where the bar is wide enough for it: "read" needs 4 * 6.7 +
    // 8 = 34.8 pixels. On a narrower bar the tooltip alone tells the call.
    if (width >= CHAR_WIDTH * static_cast<double>(call.name.size()) + 8) {
        add(page,
            "<text x=\"%.1f\" y=\"%.1f\" font-family=\"monospace\" font-size=\"11\" "
            "fill=\"%s\">%s</text>\n",
            x + 3, y + BAR + 13, WAIT_COLOUR, call.name.c_str());
    }
    if (call.interrupted) {
        // The cross marks the bar's right end, the time at which the interrupted call ended.
        draw_cross(page, x + width, y);
    }
    add(page, "</g>\n");
}

// What a mark's label says: the calls it stands for, by name, with their counts.
static std::string cluster_label(const std::vector<const Call *> &calls)
{
    // The names stay in the order they first appear, which the map alone would lose; it only finds
    // a name's place in the list. The calls read, write, read give "read×2 write".
    std::vector<std::pair<std::string_view, int>> counts;
    std::map<std::string_view, size_t> places;
    for (const Call *call : calls) {
        auto [place, added] = places.try_emplace(call->name, counts.size());
        if (added) {
            counts.emplace_back(call->name, 0);
        }
        ++counts[place->second].second;
    }
    std::string label;
    for (size_t i = 0; i < counts.size() && i < LABEL_NAMES; ++i) {
        label += i == 0 ? "" : " ";
        label += counts[i].first;
        if (counts[i].second > 1) {
            label += "\u00d7" + std::to_string(counts[i].second);
        }
    }
    // The limit is on different names, not on calls: a hundred reads are one name with its count,
    // and a fourth name turns into the dots.
    if (counts.size() > LABEL_NAMES) {
        label += " \u2026";
    }
    return label;
}

// One mark for the calls close together; its label is left out where it would overlap the one
// before. An interrupted call among them turns the mark into a cross.
static void draw_cluster(Page &page, const Lane &lane, double y,
                         const std::vector<const Call *> &calls, double &label_end)
{
    // The cluster must not be empty and must be sorted by start: its first call gives the mark its
    // place and its tooltip the time.
    const Call &first = *calls.front();
    double x = x_of(page, first.start);
    auto interrupted = std::find_if(calls.begin(), calls.end(),
                                    [](const Call *call) { return call->interrupted; });
    // The cross has a group of its own, with the first interrupted call's times in the tooltip. It
    // stands at the cluster's place rather than the call's, and the common mark is drawn over it
    // afterwards.
    if (interrupted != calls.end()) {
        const Call &call = **interrupted;
        add(page, "<g class=\"interrupted\"><title>%s from %s s to %s s: %s</title>\n",
            lane.label.c_str(), seconds(page, call.start).c_str(), seconds(page, call.end).c_str(),
            escaped(call.text).c_str());
        draw_cross(page, x, y);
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
    draw_mark(page, x, y);
    std::string label = cluster_label(calls);
    // A character of UTF-8 is one byte that does not continue another.
    size_t characters = 0;
    // Bytes would overstate the width: the multiplication sign takes two bytes in UTF-8 and the
    // dots three, yet each is one character wide.
    for (char c : label) {
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    double width = CHAR_WIDTH * static_cast<double>(characters);
    // A label near the right edge ends at the edge, over the calls before its mark.
    double start = std::min(x - 2, PAGE_WIDTH - 4 - width);
    // The end moves only when a label is drawn, so each one is compared with the last visible
    // label. "read" drawn at 200 is 26.8 wide and sets the end to 232.8: a label that would start
    // before that is dropped, while its mark and tooltip stay.
    if (start >= label_end) {
        add(page,
            "<text x=\"%.1f\" y=\"%.1f\" font-family=\"monospace\" font-size=\"11\" "
            "fill=\"%s\">%s</text>\n",
            start, y - TICK - 4, CALL_COLOUR, escaped(label).c_str());
        label_end = start + width + 6;
    }
    add(page, "</g>\n");
}

// Draws one process around the height y: its name, the line of its life, then the waits, so that
// the marks of the instant calls lie over the bars, and its end on top.
static void draw_lane(Page &page, const Lane &lane, double y)
{
    const Process &process = *lane.process;
    add(page,
        "<g class=\"lane\"><text x=\"14\" y=\"%.1f\" font-size=\"15\" "
        "font-weight=\"bold\">%s</text>\n",
        y + 5, escaped(lane.label).c_str());
    add(page,
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999999\" "
        "stroke-width=\"2\"/>\n",
        x_of(page, process.start), y, x_of(page, process.end), y);
    for (const Call &call : process.calls) {
        if (is_bar(page, call)) {
            draw_wait(page, lane, y, call);
        }
    }
    // The instant calls, and the signals other than SIGCHLD, whose arrows show them.
    std::vector<Call> signals;
    // Each signal becomes a Call that starts and ends at its arrival, so that it can share
    // clusters, labels and tooltips with the real calls.
    for (const Signal &signal : process.signals) {
        if (signal.name != "SIGCHLD") {
            signals.push_back(
                Call{signal.name, signal.text, signal.at, signal.at, signal.line, 0, false});
        }
    }
    std::vector<const Call *> marks;
    for (const Call &call : process.calls) {
        if (!is_bar(page, call)) {
            marks.push_back(&call);
        }
    }
    // Pointers are taken only now that the list of signals is complete; adding to it later could
    // move its elements and leave them dangling.
    for (const Call &signal : signals) {
        marks.push_back(&signal);
    }
    // Clustering needs the order of time. On equal starts the stable sort leaves calls before
    // signals.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const Call *a, const Call *b) { return a->start < b->start; });
    // Carried from cluster to cluster within the lane; every lane starts afresh, as its labels lie
    // at another height.
    double label_end = 0;
    std::vector<const Call *> cluster;
    for (const Call *call : marks) {
        // The distance is taken from the cluster's first call, not from the previous one, so a
        // dense row of calls cannot grow into one endless cluster. With calls at 200, 203 and 206
        // pixels, the second joins the first and the third opens a new cluster.
        if (!cluster.empty() &&
            x_of(page, call->start) - x_of(page, cluster.front()->start) > CLUSTER) {
            draw_cluster(page, lane, y, cluster, label_end);
            cluster.clear();
        }
        cluster.push_back(call);
    }
    // The loop draws a cluster only when a later call lies too far away, so the last one is still
    // waiting here.
    if (!cluster.empty()) {
        draw_cluster(page, lane, y, cluster, label_end);
    }
    // Without an ending there is no mark, and the lane's line just stops at the process's last
    // time.
    if (!process.ending.empty()) {
        add(page, "<g class=\"%s\"><title>%s at %s s: %s</title>\n",
            process.killed ? "killed" : "exit", lane.label.c_str(),
            seconds(page, process.end).c_str(), escaped(process.ending).c_str());
        (process.killed ? draw_killed : draw_exit)(page, x_of(page, process.end), y);
        add(page, "</g>\n");
    }
    add(page, "</g>\n");
}

// Runs after all the lanes are drawn, since an arrow can cross several of them and should lie on
// top. The heights in ys are the lanes' middles, by lane index.
static void draw_arrows(Page &page, const Trace &trace, const Layout &layout,
                        const std::vector<double> &ys)
{
    for (const Fork &fork : layout.forks) {
        const Lane &parent = layout.lanes[fork.parent];
        const Lane &child = layout.lanes[fork.child];
        add(page, "<g class=\"fork\"><title>%s forks %s at %s s</title>\n", parent.label.c_str(),
            child.label.c_str(), seconds(page, fork.call->start).c_str());
        // Bent further the more lanes it crosses, up or down, so that forks at almost one time do
        // not lie on one line.
        draw_fork_arrow(
            page, x_of(page, fork.call->start), ys[fork.parent] + TICK,
            x_of(page, child.process->start), ys[fork.child],
            8 + 5 * std::abs(static_cast<double>(fork.child) - static_cast<double>(fork.parent)));
        add(page, "</g>\n");
    }
    // Finds a lane by the address of its process. This works only if the layout was made from this
    // very trace and not from a copy of it.
    std::map<const Process *, size_t> lane_of;
    for (size_t i = 0; i < layout.lanes.size(); ++i) {
        lane_of[layout.lanes[i].process] = i;
    }
    for (size_t i = 0; i < layout.lanes.size(); ++i) {
        const Lane &lane = layout.lanes[i];
        for (const Signal &signal : lane.process->signals) {
            // A negative sender is no index into the processes and is treated like one without a
            // lane.
            auto sender = signal.sender < 0
                              ? lane_of.end()
                              : lane_of.find(&trace.processes[static_cast<size_t>(signal.sender)]);
            // An arrow needs a SIGCHLD that came from the process of another lane. Other signals
            // already have their marks from draw_lane.
            if (signal.name != "SIGCHLD" || sender == lane_of.end() || sender->second == i) {
                continue;
            }
            const Lane &child = layout.lanes[sender->second];
            add(page,
                "<g class=\"sigchld\"><title>SIGCHLD: %s ended at %s s and reaches %s at %s "
                "s</title>\n",
                child.label.c_str(), seconds(page, child.process->end).c_str(), lane.label.c_str(),
                seconds(page, signal.at).c_str());
            // From just above the child's end mark to just below the receiver's lane, which suits
            // a child drawn further down than its parent.
            draw_signal_arrow(page, x_of(page, child.process->end), ys[sender->second] - TICK - 2,
                              x_of(page, signal.at), ys[i] + TICK + 2);
            add(page, "</g>\n");
        }
    }
}

// The kinds of mark that the picture holds, each beside its text, in rows of three; returns the
// legend's height.
static double draw_legend(Page &page, double y)
{
    // The samples below are drawn by the same functions as the picture and set the page's notes
    // themselves; the copy holds what was there before the legend.
    bool drawn[KINDS];
    std::copy(page.drawn, page.drawn + KINDS, drawn);
    add(page, "<g class=\"legend\" font-size=\"13\">\n");
    double column = PAGE_WIDTH / 3;
    int shown = 0;
    for (int kind = 0; kind < KINDS; ++kind) {
        if (!drawn[kind]) {
            continue;
        }
        // Each entry is moved into its cell, so the samples are drawn around the cell's own
        // origin. The fourth kind shown has the number 3: column 3 % 3 = 0, row 3 / 3 = 1.
        add(page, "<g transform=\"translate(%.1f %.1f)\">", 14 + column * (shown % 3),
            y + LEGEND_ROW * (shown / 3));
        switch (kind) {
        case CALLS:
            draw_mark(page, 12, 0);
            break;
        case WAIT:
            draw_bar(page, 0, 0, 24);
            break;
        case INTERRUPTED:
            draw_cross(page, 12, 0);
            break;
        case FORK:
            draw_fork_arrow(page, 2, -7, 25, 5, 8);
            break;
        case SIGCHLD:
            draw_signal_arrow(page, 0, 0, 22, 0);
            break;
        case EXIT:
            draw_exit(page, 12, 0);
            break;
        case KILLED:
            draw_killed(page, 12, 0);
            break;
        default:
            draw_ring(page, 12, 0);
            break;
        }
        add(page, "<text x=\"30\" y=\"5\">%s</text></g>\n", LEGEND_TEXTS[kind]);
        ++shown;
    }
    add(page, "</g>\n");
    // Rows are rounded up: four kinds shown take (4 + 2) / 3 = 2 rows, 52 pixels.
    return LEGEND_ROW * ((shown + 2) / 3);
}

// The run's lanes from `top` down, then its time axis, with the run's own scale; returns where
// the axis lies.
static double draw_run(Page &page, const Run &run, double top)
{
    const Trace &trace = *run.trace;
    const Layout &layout = *run.layout;
    // At least one microsecond, so that a trace whose lines all share one time still gets a tick
    // and a span to divide by.
    long long duration = std::max(trace.last - trace.first, 1LL);
    long long step = tick_step(duration);
    // Rounded up, so the axis ends on a whole tick at or after the last line: 12.3 s in steps of 2
    // s take 7 ticks, and the plot spans 14 s.
    long long ticks = duration / step + (duration % step != 0);
    // Both must be set before anything below is drawn, since x_of and seconds read them.
    page.origin = trace.first;
    page.span = static_cast<double>(step) * static_cast<double>(ticks);
    std::vector<double> ys;
    for (size_t i = 0; i < layout.lanes.size(); ++i) {
        // The middle of each lane: 32 pixels below the top for the first, 96 for the second.
        ys.push_back(top + LANE_HEIGHT * static_cast<double>(i) + LANE_HEIGHT / 2);
    }
    double bottom = top + LANE_HEIGHT * static_cast<double>(layout.lanes.size());
    // Every other lane gets a grey band. The bands come first because they would cover the grid
    // and the marks.
    for (size_t i = 0; i < layout.lanes.size(); i += 2) {
        add(page, "<rect x=\"0\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f4f4f4\"/>\n",
            ys[i] - LANE_HEIGHT / 2, PAGE_WIDTH, LANE_HEIGHT);
    }
    draw_axis(page, step, ticks, top, bottom);
    for (size_t i = 0; i < layout.lanes.size(); ++i) {
        draw_lane(page, layout.lanes[i], ys[i]);
    }
    draw_arrows(page, trace, layout, ys);
    for (const Mark &mark : run.marks) {
        // A mark for a lane that this layout does not have is skipped.
        if (mark.lane < layout.lanes.size()) {
            add(page, "<g class=\"marked\"><title>%s at %s s: %s</title>\n",
                escaped(layout.lanes[mark.lane].label).c_str(), seconds(page, mark.at).c_str(),
                escaped(mark.text).c_str());
            double x = x_of(page, mark.at);
            draw_ring(page, x, ys[mark.lane]);
            // The estimated width lets a label near the right edge move left, to end 4 pixels
            // before it.
            double width = CHAR_WIDTH * static_cast<double>(mark.label.size());
            add(page,
                "<text x=\"%.1f\" y=\"%.1f\" font-family=\"monospace\" font-size=\"11\" "
                "fill=\"%s\">%s</text>\n",
                std::min(x - RING, PAGE_WIDTH - 4 - width), ys[mark.lane] + RING + 16, MARK_COLOUR,
                escaped(mark.label).c_str());
            add(page, "</g>\n");
        }
    }
    return bottom;
}

// The page around the body, with the picture's title and the legend under the body's end.
static std::string framed(Page &page, double end, const std::string &title)
{
    // Clears the axis's caption, which is written 40 pixels below the axis.
    double legend = end + 70;
    // The legend is appended to the body here, before the header, which has to state the finished
    // height.
    double height = legend + draw_legend(page, legend) - 8;
    // The body is set aside so that the header can be written first. The clear is needed because a
    // string that was moved from may hold anything.
    std::string body = std::move(page.svg);
    page.svg.clear();
    add(page,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"14\">\n",
        PAGE_WIDTH, height, PAGE_WIDTH, height);
    add(page, "<title>%s</title>\n", escaped(title).c_str());
    // The arrows refer to these markers by id and would have no heads without them. The white
    // background comes before the body, so it lies behind everything.
    add(page,
        "<defs>\n"
        "<marker id=\"fork-head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M0 0L10 5L0 10z\" fill=\"%s\"/></marker>\n"
        "<marker id=\"signal-head\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M0 0L10 5L0 10z\" fill=\"%s\"/></marker>\n"
        "</defs>\n"
        "<rect width=\"%.0f\" height=\"%.0f\" fill=\"#ffffff\"/>\n",
        FORK_COLOUR, SIGNAL_COLOUR, PAGE_WIDTH, height);
    page.svg += body;
    add(page, "</svg>\n");
    // The page is the caller's, so without the move this would copy the whole text.
    return std::move(page.svg);
}

std::string draw_picture(const Trace &trace, const Layout &layout)
{
    // The span of 1 only holds the place until draw_run sets the real scale.
    Page page{"", trace.first, 1, {}};
    double bottom = draw_run(page, Run{&trace, &layout, "", {}}, TOP);
    // The title gives the trace's own length, not the axis's, which is rounded up to a whole tick.
    std::string title = "A timeline of " + std::to_string(layout.lanes.size()) +
                        (layout.lanes.size() == 1 ? " process" : " processes") + " over " +
                        seconds(page, trace.last) + " s";
    return framed(page, bottom, title);
}

// All runs share one Page, so the legend at the end covers the kinds that appear in any of them,
// while draw_run gives each its own scale.
std::string draw_runs(const std::vector<Run> &runs)
{
    Page page{"", 0, 1, {}};
    double top = TOP;
    double bottom = top;
    std::string title = "Runs one above the other:";
    for (const Run &run : runs) {
        add(page,
            "<text class=\"heading\" x=\"14\" y=\"%.1f\" font-size=\"16\" "
            "font-weight=\"bold\">%s</text>\n",
            top + 16, escaped(run.heading).c_str());
        bottom = draw_run(page, run, top + HEADING);
        // With one lane in the first run, its lanes start at 16 + 30 = 46, its axis lies at 110
        // and the next heading's top is 172.
        top = bottom + RUN_GAP;
        title += " " + run.heading + ";";
    }
    // Turns the last semicolon into a full stop, or the colon when there are no runs.
    title.back() = '.';
    return framed(page, bottom, title);
}
