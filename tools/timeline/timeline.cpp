// Draws a trace of `strace -f -ttt [-T] -o FILE` as an SVG picture on standard output, or with
// --text lists its calls, process by process, as the trace tour shows them. Usage: timeline
// [--text] TRACE. A trace that cannot be read or held is refused with the number of its line and
// status 1, as is a lack of memory; a usage error ends with status 2.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "draw.h"
#include "layout.h"
#include "trace.h"

static constexpr const char *USAGE = "usage: timeline [--text] TRACE >PICTURE.svg\n";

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
    bool text = argc > 1 && strcmp(argv[1], "--text") == 0;
    int first = text ? 2 : 1;
    if (argc != first + 1 || argv[first][0] == '-') {
        fputs(USAGE, stderr);
        return 2;
    }
    Trace trace;
    std::string error;
    if (!read_trace(argv[first], trace, error)) {
        fprintf(stderr, "timeline: %s\n", error.c_str());
        return 1;
    }
    Layout layout = lay_out(trace);
    std::string shown = text ? list_calls(layout) : draw_picture(trace, layout);
    // Output cut short by a full disk must not pass for the whole.
    if (fwrite(shown.data(), 1, shown.size(), stdout) != shown.size() || fflush(stdout) != 0) {
        fprintf(stderr, "timeline: standard output: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}
