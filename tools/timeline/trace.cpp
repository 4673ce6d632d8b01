#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "trace.h"

// The kernel's answers for a call that a signal's arrival ended, before a handler ran.
static constexpr std::string_view INTERRUPTIONS[] = {"EINTR", "ERESTARTSYS", "ERESTARTNOINTR",
                                                     "ERESTARTNOHAND", "ERESTART_RESTARTBLOCK"};

// The calls that the dynamic loader makes on the library files it opens, before main.
static constexpr std::string_view LOADER_CALLS[] = {"read",  "pread64", "close", "newfstatat",
                                                    "fstat", "lseek",   "mmap"};

// The calls that wait for something outside the process.
static constexpr std::string_view WAITING_CALLS[] = {
    "poll",  "ppoll",  "read",   "accept",   "accept4",  "clock_nanosleep", "nanosleep",
    "wait4", "waitid", "select", "pselect6", "recvfrom", "epoll_wait",      "pause"};

static constexpr long long MAX_SECONDS = 1'000'000LL * 365 * 24 * 3600;
static constexpr long long MAX_PID = 4'194'304; // the kernel's largest

static constexpr std::string_view UNFINISHED = " <unfinished ...>";

struct Pending {
    std::string name;
    std::string text;
    long long start;
};

struct Reader {
    const char *path;
    long number; // of the line being read
    std::string error;
    Trace *trace;
    std::map<int, size_t> index;        // of each process ID in trace->processes
    std::map<int, Pending> pending;     // each process's unfinished call
    std::map<int, std::set<long>> libs; // the descriptors of library files each process has open
    std::map<int, size_t> estimated;    // each process's waiting call whose end its next line tells
    int with_pid;                       // -1 until the first line says whether lines carry one
};

static bool refuse(Reader &reader, const char *why)
{
    reader.error = std::string(reader.path) + ":" + std::to_string(reader.number) + ": " + why;
    return false;
}

bool is_waiting_call(std::string_view name)
{
    for (std::string_view waiting : WAITING_CALLS) {
        if (name == waiting) {
            return true;
        }
    }
    return false;
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the decimal number at the start of `text`, moving past it; false when there is none.
static bool take_number(std::string_view &text, long long &value)
{
    size_t length = 0;
    value = 0;
    while (length < text.size() && length < 18 && is_digit(text[length])) {
        value = value * 10 + (text[length] - '0');
        ++length;
    }
    text.remove_prefix(length);
    return length > 0;
}

// Reads strace's -ttt time, seconds and a fraction of up to nine digits, in microseconds.
static bool take_time(std::string_view &text, long long &micros)
{
    long long seconds = 0;
    // A time beyond a million years would not fit in microseconds.
    if (!take_number(text, seconds) || seconds > MAX_SECONDS || text.empty() || text[0] != '.') {
        return false;
    }
    text.remove_prefix(1);
    long long fraction = 0;
    int digits = 0;
    while (!text.empty() && is_digit(text[0])) {
        if (digits < 6) {
            fraction = fraction * 10 + (text[0] - '0');
        }
        ++digits;
        text.remove_prefix(1);
    }
    if (digits == 0 || digits > 9) {
        return false;
    }
    for (int scale = digits; scale < 6; ++scale) {
        fraction *= 10;
    }
    micros = seconds * 1000000 + fraction;
    return true;
}

static void skip_blanks(std::string_view &text)
{
    while (!text.empty() && text[0] == ' ') {
        text.remove_prefix(1);
    }
}

static Process &process_of(Reader &reader, int pid, long long at)
{
    auto [place, added] = reader.index.try_emplace(pid, reader.trace->processes.size());
    if (added) {
        reader.trace->processes.push_back(Process{pid, at, at, "", {}, {}});
    }
    Process &process = reader.trace->processes[place->second];
    process.end = at;
    return process;
}

// The text after the last " = " of a finished call: its result, and the error's name after it.
static std::string_view result_of(std::string_view text)
{
    size_t equals = text.rfind(" = ");
    return equals == std::string_view::npos ? std::string_view() : text.substr(equals + 3);
}

static bool was_interrupted(std::string_view result)
{
    size_t blank = result.find(' ');
    if (blank == std::string_view::npos) {
        return false;
    }
    std::string_view error = result.substr(blank + 1);
    error = error.substr(0, error.find(' '));
    for (std::string_view name : INTERRUPTIONS) {
        if (error == name) {
            return true;
        }
    }
    return false;
}

// The call's argument number `position` (from 0) as a descriptor, or -1.
static long descriptor_argument(std::string_view text, int position)
{
    size_t at = text.find('(');
    for (int skipped = 0; at != std::string_view::npos && skipped < position; ++skipped) {
        at = text.find(", ", at + 1);
        if (at != std::string_view::npos) {
            ++at;
        }
    }
    if (at == std::string_view::npos) {
        return -1;
    }
    std::string_view rest = text.substr(at + 1);
    skip_blanks(rest);
    long long fd = 0;
    return take_number(rest, fd) ? static_cast<long>(fd) : -1;
}

static bool names_a_library(std::string_view text)
{
    size_t open = text.find('"');
    size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
    if (close == std::string_view::npos) {
        return false;
    }
    std::string_view path = text.substr(open + 1, close - open - 1);
    if (path.ends_with("ld.so.cache")) {
        return true;
    }
    // libc.so.6, libfixed_clock.so: ".so", then any number of ".N".
    while (!path.empty() && is_digit(path.back())) {
        while (!path.empty() && is_digit(path.back())) {
            path.remove_suffix(1);
        }
        if (!path.ends_with('.')) {
            return false;
        }
        path.remove_suffix(1);
    }
    return path.ends_with(".so");
}

// Whether a finished call is the dynamic loader's work on a library file, which comes before the
// program's own calls and only hides them.
static bool is_loader_call(Reader &reader, int pid, const Call &call)
{
    std::set<long> &libs = reader.libs[pid];
    if (call.name == "openat" && names_a_library(call.text)) {
        std::string_view result = result_of(call.text);
        long long fd = 0;
        if (take_number(result, fd)) {
            libs.insert(static_cast<long>(fd));
        }
        return true;
    }
    for (std::string_view name : LOADER_CALLS) {
        if (call.name == name) {
            long fd = descriptor_argument(call.text, name == "mmap" ? 4 : 0);
            if (fd < 0 || libs.count(fd) == 0) {
                return false;
            }
            if (name == "close") {
                libs.erase(fd);
            }
            return true;
        }
    }
    return false;
}

// strace pads a short call with blanks up to a column before its " = ": one blank reads the same.
static std::string squeeze_padding(std::string text)
{
    size_t equals = text.rfind(" = ");
    if (equals != std::string::npos) {
        size_t from = equals;
        while (from > 0 && text[from - 1] == ' ') {
            --from;
        }
        text.erase(from, equals - from);
    }
    return text;
}

// Adds the call unless it is the loader's; returns whether it did.
static bool add_call(Reader &reader, Process &process, std::string name, std::string text,
                     long long start, long long end)
{
    text = squeeze_padding(std::move(text));
    Call call{std::move(name), std::move(text), start, end, false};
    call.interrupted = was_interrupted(result_of(call.text));
    if (!is_loader_call(reader, process.pid, call)) {
        process.calls.push_back(std::move(call));
        return true;
    }
    return false;
}

// `-T` adds the time spent in the call at the end of its line, as <seconds>.
static long long take_duration(std::string_view &body)
{
    if (!body.ends_with('>')) {
        return -1;
    }
    size_t open = body.rfind(" <");
    if (open == std::string_view::npos) {
        return -1;
    }
    std::string_view number = body.substr(open + 2, body.size() - open - 3);
    long long micros = 0;
    if (!take_time(number, micros) || !number.empty()) {
        return -1;
    }
    body.remove_suffix(body.size() - open);
    return micros;
}

static bool read_signal(Reader &reader, Process &process, std::string_view body, long long at)
{
    std::string_view name = body.substr(4);
    name = name.substr(0, name.find(' '));
    if (!body.ends_with(" ---") || body.size() < 9) {
        return refuse(reader, "a signal's line ends in \" ---\"");
    }
    Signal signal{std::string(name), std::string(body), at, 0};
    size_t sender = body.find("si_pid=");
    if (sender != std::string_view::npos) {
        std::string_view rest = body.substr(sender + 7);
        long long pid = 0;
        if (take_number(rest, pid)) {
            signal.sender = static_cast<int>(pid);
        }
    }
    process.signals.push_back(std::move(signal));
    return true;
}

static bool read_resumed(Reader &reader, Process &process, std::string_view body, long long at)
{
    std::string_view rest = body.substr(5);
    size_t end = rest.find(" resumed>");
    auto pending = reader.pending.find(process.pid);
    if (end == std::string_view::npos || pending == reader.pending.end() ||
        rest.substr(0, end) != pending->second.name) {
        return refuse(reader, "a resumed call that this process did not leave unfinished");
    }
    rest.remove_prefix(end + 9);
    take_duration(rest);
    if (rest.find(" = ") == std::string_view::npos) {
        return refuse(reader, "a resumed call without its result");
    }
    Pending call = std::move(pending->second);
    reader.pending.erase(pending);
    add_call(reader, process, std::move(call.name), call.text + std::string(rest), call.start, at);
    return true;
}

static bool read_call(Reader &reader, Process &process, std::string_view body, long long at)
{
    size_t length = 0;
    while (length < body.size() &&
           (is_digit(body[length]) || (body[length] >= 'a' && body[length] <= 'z') ||
            body[length] == '_')) {
        ++length;
    }
    if (length == 0 || length == body.size() || body[length] != '(') {
        return refuse(reader, "not a call, a signal or a process's end");
    }
    std::string name(body.substr(0, length));
    if (body.ends_with(UNFINISHED)) {
        if (reader.pending.count(process.pid) != 0) {
            return refuse(reader, "a second unfinished call of one process");
        }
        body.remove_suffix(UNFINISHED.size());
        reader.pending[process.pid] = Pending{std::move(name), std::string(body), at};
        return true;
    }
    long long duration = take_duration(body);
    if (body.find(" = ") == std::string_view::npos) {
        return refuse(reader, "a call without its result");
    }
    // A call that its process's death cut short: strace closes it with " = ?".
    std::string text(body);
    size_t cut = text.find(UNFINISHED);
    if (cut != std::string::npos) {
        text.erase(cut, UNFINISHED.size());
    }
    bool waits = is_waiting_call(name);
    if (add_call(reader, process, std::move(name), std::move(text), at,
                 duration < 0 ? at : at + duration) &&
        waits && duration < 0) {
        reader.estimated[process.pid] = process.calls.size() - 1;
    }
    return true;
}

static bool read_line(Reader &reader, std::string_view line)
{
    long long pid = 0;
    long long at = 0;
    std::string_view rest = line;
    bool has_pid = take_number(rest, pid) && pid <= MAX_PID && !rest.empty() && rest[0] == ' ';
    if (!has_pid) {
        pid = 0;
        rest = line;
    }
    skip_blanks(rest);
    if (!take_time(rest, at) || rest.empty() || rest[0] != ' ') {
        return refuse(reader, "no time in seconds (strace -ttt) at the start of the line");
    }
    if (reader.with_pid == -1) {
        reader.with_pid = has_pid;
    } else if (reader.with_pid != has_pid) {
        return refuse(reader, "some lines start with a process ID and some do not");
    }
    reader.trace->last = std::max(reader.trace->last, at);
    reader.trace->first = reader.trace->processes.empty() ? at : std::min(reader.trace->first, at);
    rest.remove_prefix(1);
    Process &process = process_of(reader, static_cast<int>(pid), at);
    // A call that strace printed whole, without -T, began at its line's time: it ended, close
    // enough, when the process did the next thing that the trace shows.
    auto estimated = reader.estimated.find(process.pid);
    if (estimated != reader.estimated.end()) {
        process.calls[estimated->second].end = at;
        reader.estimated.erase(estimated);
    }
    if (rest.starts_with("+++ ")) {
        if (!rest.ends_with(" +++") || rest.size() < 9) {
            return refuse(reader, "a process's end ends in \" +++\"");
        }
        process.ending = rest.substr(4, rest.size() - 8);
        return true;
    }
    if (rest.starts_with("--- ")) {
        return read_signal(reader, process, rest, at);
    }
    if (rest.starts_with("<... ")) {
        return read_resumed(reader, process, rest, at);
    }
    return read_call(reader, process, rest, at);
}

bool read_trace(const char *path, Trace &trace, std::string &error)
{
    trace = Trace{{}, 0, 0};
    Reader reader{path, 0, "", &trace, {}, {}, {}, {}, -1};
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        error = std::string(path) + ": " + strerror(errno);
        return false;
    }
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    bool good = true;
    while (good && (length = getline(&buffer, &capacity, file)) != -1) {
        ++reader.number;
        std::string_view line(buffer, static_cast<size_t>(length));
        if (line.ends_with('\n')) {
            line.remove_suffix(1);
        }
        good = line.empty() || read_line(reader, line);
    }
    bool failed = good && ferror(file);
    free(buffer);
    fclose(file);
    if (failed) {
        error = std::string(path) + ": cannot be read";
        return false;
    }
    if (good && trace.processes.empty()) {
        error = std::string(path) + ": no calls in the trace";
        return false;
    }
    if (!good) {
        error = reader.error;
        return false;
    }
    // A call still unfinished at the end lasted as long as the trace says its process lived.
    for (auto &[pid, call] : reader.pending) {
        Process &process = trace.processes[reader.index[pid]];
        add_call(reader, process, std::move(call.name), call.text + " ...", call.start,
                 process.end);
    }
    return true;
}
