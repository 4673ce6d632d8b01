// Fuzz target: any bytes as a trace of strace, read by the timeline drawer's reader; a trace that
// it takes must hold what its stages rely on, and is laid out, drawn and listed, and compared with
// itself, which must find no difference.
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "compare.h"
#include "draw.h"
#include "input_file.h"
#include "layout.h"
#include "trace.h"

namespace {

// Aborts unless every byte of the text is printable: a tab, printable ASCII or part of UTF-8.
void check_printable(const std::string &text)
{
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F || byte == 0xC0 || byte == 0xC1 ||
            byte > 0xF4) {
            abort();
        }
    }
}

// Aborts unless each time lies within the trace's first and last, each call ends after it starts,
// and each text is printable.
void check_trace(const Trace &trace)
{
    if (trace.processes.empty() || trace.first > trace.last) {
        abort();
    }
    for (const Process &process : trace.processes) {
        if (process.start < trace.first || process.end > trace.last ||
            process.start > process.end) {
            abort();
        }
        check_printable(process.ending);
        for (const Call &call : process.calls) {
            if (call.start < process.start || call.end < call.start || call.end > process.end) {
                abort();
            }
            check_printable(call.text);
        }
        for (const Signal &signal : process.signals) {
            if (signal.at < process.start || signal.at > process.end) {
                abort();
            }
            check_printable(signal.text);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const InputFile input("trace");
    input.fill(data, size);

    Trace trace;
    std::string error;
    if (!read_trace(input.path(), trace, error)) {
        if (error.empty()) {
            abort();
        }
        return 0;
    }
    check_trace(trace);
    Layout layout = lay_out(trace);
    if (layout.lanes.size() != trace.processes.size() ||
        draw_picture(trace, layout).find("</svg>\n") == std::string::npos) {
        abort();
    }
    list_calls(layout);
    Comparison comparison = compare_runs(layout, layout);
    if (!comparison.partings.empty() ||
        draw_runs({Run{&trace, &layout, "first", first_parting_marks(comparison, 0)},
                   Run{&trace, &layout, "second", first_parting_marks(comparison, 1)}})
                .find("</svg>\n") == std::string::npos) {
        abort();
    }
    describe_comparison(comparison, "first", "second");
    return 0;
}
