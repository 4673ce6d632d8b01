// Draws a trace of `strace -f -ttt [-T] -o FILE` as an SVG picture on standard output, or with
// --text lists its calls, process by process, as the trace tour shows them; with --compare, says
// where the calls of two runs first differ, or draws the two with --svg. Usage: timeline [--text]
// TRACE, timeline --compare [--svg] TRACE TRACE. A trace that cannot be read or held is refused
// with the number of its line and status 1, as is a lack of memory; a usage error ends with 2.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "compare.h"
#include "draw.h"
#include "layout.h"
#include "trace.h"

static constexpr const char *USAGE = "usage: timeline [--text] TRACE >PICTURE.svg\n"
                                     "       timeline --compare [--svg] TRACE TRACE\n";

// An allocation that fails ends the run here rather than in an exception that nothing catches; no
// output has been written by then, since it is written whole at the end.
static void out_of_memory()
{
    static constexpr char MESSAGE[] = "timeline: out of memory\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, MESSAGE, sizeof MESSAGE - 1);
    _exit(1);
}

int main(int argc, char *argv[])
{
    std::set_new_handler(out_of_memory);
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    bool compare = argc > 1 && strcmp(argv[1], "--compare") == 0;
    bool svg = compare && argc > 2 && strcmp(argv[2], "--svg") == 0;
    bool text = !compare && argc > 1 && strcmp(argv[1], "--text") == 0;
    int first = 1 + compare + svg + text;
    int traces = compare ? 2 : 1;
    if (argc != first + traces) {
        fputs(USAGE, stderr);
        return 2;
    }
    for (int i = first; i < argc; ++i) {
        if (argv[i][0] == '-') {
            fputs(USAGE, stderr);
            return 2;
        }
    }
    Trace runs[2];
    Layout layouts[2];
    for (int i = 0; i < traces; ++i) {
        std::string error;
        if (!read_trace(argv[first + i], runs[i], error)) {
            fprintf(stderr, "timeline: %s\n", error.c_str());
            return 1;
        }
        layouts[i] = lay_out(runs[i]);
    }
    std::string shown;
    if (!compare) {
        shown = text ? list_calls(layouts[0]) : draw_picture(runs[0], layouts[0]);
    } else {
        Comparison comparison = compare_runs(layouts[0], layouts[1]);
        if (svg) {
            std::vector<Run> both;
            for (int i = 0; i < 2; ++i) {
                both.push_back(
                    Run{&runs[i], &layouts[i],
                        (i == 0 ? "first run: " : "second run: ") + std::string(argv[first + i]),
                        first_parting_marks(comparison, i)});
            }
            shown = draw_runs(both);
        } else {
            shown = describe_comparison(comparison, argv[first], argv[first + 1]);
        }
    }
    // Output cut short by a full disk must not pass for the whole.
    if (fwrite(shown.data(), 1, shown.size(), stdout) != shown.size() || fflush(stdout) != 0) {
        fprintf(stderr, "timeline: standard output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
