#include <errno.h>
#include <stdint.h>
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

static constexpr std::string_view ACCEPT_CALLS[] = {"accept", "accept4"};
static constexpr std::string_view FORK_CALLS[] = {"clone", "clone3", "fork", "vfork"};

// Microseconds in a long long reach INT64_MAX, about 292,000 years after the epoch: every time, a
// call's end and so a run's span must fit, or the trace is refused.
static constexpr long long MAX_MICROS = INT64_MAX;
static constexpr long long MAX_PID = 4'194'304; // the kernel's largest

static constexpr std::string_view UNFINISHED = " <unfinished ...>";
static constexpr std::string_view DETACHED = " <detached ...>"; // strace left while it waited
static constexpr std::string_view SUPERSEDED = "superseded by execve in pid ";

struct Pending {
    std::string name;
    std::string text;
    long long start;
    long line;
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
    // A forked child whose first line is yet to come, by its ID: its parent's index in
    // trace->processes and the fork's index in the parent's calls.
    std::map<int, std::pair<size_t, size_t>> unborn;
    int with_pid; // -1 until the first line says whether lines carry one
};

static bool refuse(Reader &reader, const char *why)
{
    reader.error = std::string(reader.path) + ":" + std::to_string(reader.number) + ": " + why;
    return false;
}

static bool is_one_of(std::string_view name, const std::string_view *names, size_t count)
{
    return std::find(names, names + count, name) != names + count;
}

bool is_waiting_call(std::string_view name)
{
    return is_one_of(name, WAITING_CALLS, std::size(WAITING_CALLS));
}

bool is_accept_call(std::string_view name)
{
    return is_one_of(name, ACCEPT_CALLS, std::size(ACCEPT_CALLS));
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the UTF-8 character at the start of `text` that XML can carry, or 0 when its first
// byte does not begin one.
static size_t character_length(std::string_view text)
{
    auto byte = [text](size_t at) -> unsigned {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    };
    unsigned lead = byte(0);
    if (lead == '\t' || (lead >= 0x20 && lead < 0x7F)) {
        return 1;
    }
    // The second byte's range rules out the too long forms, the surrogates and beyond U+10FFFF.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    // U+FFFE and U+FFFF are not characters to XML.
    if (lead == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) {
        return 0;
    }
    return length;
}

// The text with each byte that is not part of a printable character (a control byte, a byte of no
// UTF-8 character) written as strace writes it: its octal number after a backslash, in three
// digits before a digit from 0 to 7.
static std::string printable(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        size_t length = character_length(text);
        if (length > 0) {
            shown.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        unsigned byte = static_cast<unsigned char>(text[0]);
        text.remove_prefix(1);
        char octal[8];
        bool octal_next = !text.empty() && text[0] >= '0' && text[0] <= '7';
        snprintf(octal, sizeof octal, octal_next ? "\\%03o" : "\\%o", byte);
        shown += octal;
    }
    return shown;
}

// Reads the decimal number at the start of `text`, moving past its digits; false when there is
// none or it is larger than `limit`.
static bool take_number(std::string_view &text, long long limit, long long &value)
{
    size_t length = 0;
    bool fits = true;
    value = 0;
    while (length < text.size() && is_digit(text[length])) {
        int digit = text[length] - '0';
        fits = fits && value <= (limit - digit) / 10;
        value = fits ? value * 10 + digit : value;
        ++length;
    }
    text.remove_prefix(length);
    return length > 0 && fits;
}

// Reads strace's -ttt time, seconds and a fraction of up to nine digits, in microseconds; false
// when there is none or it does not fit.
static bool take_time(std::string_view &text, long long &micros)
{
    long long seconds = 0;
    if (!take_number(text, MAX_MICROS / 1000000, seconds) || text.empty() || text[0] != '.') {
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
    return !__builtin_mul_overflow(seconds, 1000000, &micros) &&
           !__builtin_add_overflow(micros, fraction, &micros);
}

static void skip_blanks(std::string_view &text)
{
    while (!text.empty() && text[0] == ' ') {
        text.remove_prefix(1);
    }
}

static bool add_call(Reader &reader, Process &process, Pending call, long long end);

// The process of that ID, a new one when the ID is new or the process that held it has ended: the
// kernel gives an ID again once its process is gone.
static Process &process_of(Reader &reader, int pid, long long at)
{
    auto place = reader.index.find(pid);
    if (place != reader.index.end() && !reader.trace->processes[place->second].ending.empty()) {
        // What the trace left unfinished of the ended process is its own.
        auto pending = reader.pending.find(pid);
        if (pending != reader.pending.end()) {
            Process &ended = reader.trace->processes[place->second];
            pending->second.text += " ...";
            add_call(reader, ended, std::move(pending->second), ended.end);
            reader.pending.erase(pending);
        }
        reader.libs.erase(pid);
        reader.estimated.erase(pid);
        reader.index.erase(place);
        place = reader.index.end();
    }
    if (place == reader.index.end()) {
        place = reader.index.emplace(pid, reader.trace->processes.size()).first;
        reader.trace->processes.push_back(Process{pid, at, at, "", false, {}, {}});
        auto fork = reader.unborn.find(pid);
        if (fork != reader.unborn.end()) {
            reader.trace->processes[fork->second.first].calls[fork->second.second].child =
                static_cast<long>(place->second);
            reader.unborn.erase(fork);
        }
    }
    // The wall clock may be set back while a process runs.
    Process &process = reader.trace->processes[place->second];
    process.start = std::min(process.start, at);
    process.end = std::max(process.end, at);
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
    return is_one_of(error, INTERRUPTIONS, std::size(INTERRUPTIONS));
}

// The call's argument number `position` (from 0) as a descriptor, or -1.
static long long descriptor_argument(std::string_view text, int position)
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
    return take_number(rest, INT32_MAX, fd) ? fd : -1;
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

// Whether a finished call is the C library's own work, which only hides the program's calls: the
// dynamic loader's on the library files it opens before main, and every anonymous mapping (the
// loader's, malloc's), since no program here maps memory of no file.
static bool is_library_call(Reader &reader, int pid, const Call &call)
{
    std::set<long> &libs = reader.libs[pid];
    if (call.name == "openat" && names_a_library(call.text)) {
        std::string_view result = result_of(call.text);
        long long fd = 0;
        if (take_number(result, INT32_MAX, fd)) {
            libs.insert(static_cast<long>(fd));
        }
        return true;
    }
    if (call.name == "mmap" && call.text.find("MAP_ANONYMOUS") != std::string::npos) {
        return true;
    }
    if (!is_one_of(call.name, LOADER_CALLS, std::size(LOADER_CALLS))) {
        return false;
    }
    long long fd = descriptor_argument(call.text, call.name == "mmap" ? 4 : 0);
    if (fd < 0 || libs.count(static_cast<long>(fd)) == 0) {
        return false;
    }
    if (call.name == "close") {
        libs.erase(static_cast<long>(fd));
    }
    return true;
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

// Adds the call unless it is the C library's; returns whether it did.
static bool add_call(Reader &reader, Process &process, Pending call, long long end)
{
    Call added{std::move(call.name),
               squeeze_padding(printable(call.text)),
               call.start,
               std::max(call.start, end),
               call.line,
               -1,
               false};
    std::string_view result = result_of(added.text);
    added.interrupted = was_interrupted(result);
    if (is_library_call(reader, process.pid, added)) {
        return false;
    }
    // The child is the process of that ID that is alive, or one that started during the fork and
    // may have ended before the fork's result came, or the next to start under it.
    long long child = 0;
    if (is_one_of(added.name, FORK_CALLS, std::size(FORK_CALLS)) &&
        take_number(result, MAX_PID, child)) {
        const int pid = static_cast<int>(child);
        auto known = reader.index.find(pid);
        if (known != reader.index.end() &&
            (reader.trace->processes[known->second].ending.empty() ||
             reader.trace->processes[known->second].start >= added.start)) {
            added.child = static_cast<long>(known->second);
        } else {
            const auto parent = static_cast<size_t>(&process - reader.trace->processes.data());
            reader.unborn[pid] = {parent, process.calls.size()};
        }
    }
    reader.trace->last = std::max(reader.trace->last, added.end);
    process.end = std::max(process.end, added.end);
    process.calls.push_back(std::move(added));
    return true;
}

// `-T` adds the time spent in the call at the end of its line, as <seconds>: moves `body` before
// it. Returns false when the time is there but does not fit; `micros` is -1 when there is none.
static bool take_duration(std::string_view &body, long long &micros)
{
    micros = -1;
    size_t open = body.rfind(" <");
    if (!body.ends_with('>') || open == std::string_view::npos) {
        return true;
    }
    std::string_view number = body.substr(open + 2, body.size() - open - 3);
    if (number.empty() || !is_digit(number[0]) || number.find('.') == std::string_view::npos ||
        number.find_first_not_of("0123456789.") != std::string_view::npos) {
        return true;
    }
    if (!take_time(number, micros) || !number.empty()) {
        return false;
    }
    body.remove_suffix(body.size() - open);
    return true;
}

// The end of a call that began at `start` and took `duration` by -T; false when it does not fit.
static bool end_of(long long start, long long duration, long long &end)
{
    end = start;
    return duration < 0 || !__builtin_add_overflow(start, duration, &end);
}

static bool read_signal(Reader &reader, Process &process, std::string_view body, long long at)
{
    std::string_view name = body.substr(4);
    name = name.substr(0, name.find(' '));
    if (!body.ends_with(" ---") || body.size() < 9 || name.empty() || name == "---") {
        return refuse(reader, "a signal's line is \"--- NAME ... ---\"");
    }
    Signal signal{printable(name), printable(body), at, reader.number, -1};
    size_t sender = body.find("si_pid=");
    if (sender != std::string_view::npos) {
        std::string_view rest = body.substr(sender + 7);
        long long pid = 0;
        auto known = take_number(rest, MAX_PID, pid) ? reader.index.find(static_cast<int>(pid))
                                                     : reader.index.end();
        if (known != reader.index.end()) {
            signal.sender = static_cast<long>(known->second);
        }
    }
    process.signals.push_back(std::move(signal));
    return true;
}

static bool read_end(Reader &reader, Process &process, std::string_view body, long long at)
{
    if (!body.ends_with(" +++") || body.size() < 9) {
        return refuse(reader, "a process's end ends in \" +++\"");
    }
    std::string_view ending = body.substr(4, body.size() - 8);
    // A thread's execve ends the other threads, and its call resumes under the first one's ID.
    if (ending.starts_with(SUPERSEDED)) {
        std::string_view rest = ending.substr(SUPERSEDED.size());
        long long pid = 0;
        auto pending = take_number(rest, MAX_PID, pid) ? reader.pending.find(static_cast<int>(pid))
                                                       : reader.pending.end();
        if (pending != reader.pending.end() && pending->first != process.pid) {
            // The replaced thread's own call ended with it.
            auto own = reader.pending.find(process.pid);
            if (own != reader.pending.end()) {
                own->second.text += " ...";
                add_call(reader, process, std::move(own->second), at);
                reader.pending.erase(own);
            }
            reader.pending.emplace(process.pid, std::move(pending->second));
            reader.pending.erase(pending);
        }
        return true;
    }
    process.ending = printable(ending);
    process.killed = ending.starts_with("killed by ");
    return true;
}

// A call that its process's death cut short: strace closes it with " <unfinished ...>) = ?".
static void cut_unfinished(std::string &text)
{
    size_t cut = text.find(UNFINISHED);
    if (cut != std::string::npos) {
        text.erase(cut, UNFINISHED.size());
    }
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
    long long duration = 0;
    if (!take_duration(rest, duration)) {
        return refuse(reader, "a call's time (strace -T) too large to be one");
    }
    if (rest.find(" = ") == std::string_view::npos) {
        return refuse(reader, "a resumed call without its result");
    }
    Pending call = std::move(pending->second);
    reader.pending.erase(pending);
    call.text += rest;
    cut_unfinished(call.text);
    add_call(reader, process, std::move(call), at);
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
    if (body.ends_with(UNFINISHED) || body.ends_with(DETACHED)) {
        if (reader.pending.count(process.pid) != 0) {
            return refuse(reader, "a second unfinished call of one process");
        }
        body.remove_suffix(body.ends_with(UNFINISHED) ? UNFINISHED.size() : DETACHED.size());
        reader.pending[process.pid] =
            Pending{std::move(name), std::string(body), at, reader.number};
        return true;
    }
    long long duration = 0;
    long long end = 0;
    if (!take_duration(body, duration) || !end_of(at, duration, end)) {
        return refuse(reader, "a call's time (strace -T) too large to be one");
    }
    if (body.find(" = ") == std::string_view::npos) {
        return refuse(reader, "a call without its result");
    }
    std::string text(body);
    cut_unfinished(text);
    bool waits = is_waiting_call(name) && duration < 0;
    if (add_call(reader, process, Pending{std::move(name), std::move(text), at, reader.number},
                 end) &&
        waits) {
        reader.estimated[process.pid] = process.calls.size() - 1;
    }
    return true;
}

static bool read_line(Reader &reader, std::string_view line)
{
    long long pid = 0;
    long long at = 0;
    std::string_view rest = line;
    size_t digits = 0;
    while (digits < line.size() && is_digit(line[digits])) {
        ++digits;
    }
    bool has_pid = digits > 0 && digits < line.size() && line[digits] == ' ';
    if (has_pid && !take_number(rest, MAX_PID, pid)) {
        return refuse(reader, "a process ID larger than the kernel's largest, 4194304");
    }
    skip_blanks(rest);
    if (!take_time(rest, at) || rest.empty() || rest[0] != ' ') {
        return refuse(reader,
                      "no time in seconds (strace -ttt), or one beyond 292,000 years, at the "
                      "start of the line");
    }
    if (reader.with_pid == -1) {
        reader.with_pid = has_pid;
    } else if (reader.with_pid != has_pid) {
        return refuse(reader, "some lines start with a process ID and some do not");
    }
    reader.trace->first = reader.trace->processes.empty() ? at : std::min(reader.trace->first, at);
    reader.trace->last = std::max(reader.trace->last, at);
    rest.remove_prefix(1);
    Process &process = process_of(reader, static_cast<int>(pid), at);
    // A call that strace printed whole, without -T, began at its line's time: it ended, close
    // enough, when the process did the next thing that the trace shows.
    auto estimated = reader.estimated.find(process.pid);
    if (estimated != reader.estimated.end()) {
        Call &call = process.calls[estimated->second];
        call.end = std::max(call.end, at);
        reader.estimated.erase(estimated);
    }
    if (rest.starts_with("+++ ")) {
        return read_end(reader, process, rest, at);
    }
    if (rest.starts_with("--- ")) {
        return read_signal(reader, process, rest, at);
    }
    if (rest.starts_with("<... ")) {
        return read_resumed(reader, process, rest, at);
    }
    return read_call(reader, process, rest, at);
}

// A killed process's last call, ended by the signal that killed it, is no interruption it lived
// through: its end is the process's.
static void mark_killings(Trace &trace)
{
    for (Process &process : trace.processes) {
        auto last = std::max_element(process.calls.begin(), process.calls.end(),
                                     [](const Call &a, const Call &b) { return a.line < b.line; });
        if (process.killed && last != process.calls.end()) {
            last->interrupted = false;
        }
    }
}

bool read_trace(const char *path, Trace &trace, std::string &error)
{
    trace = Trace{{}, 0, 0};
    Reader reader{path, 0, "", &trace, {}, {}, {}, {}, {}, -1};
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        error = std::string(path) + ": " + strerror(errno);
        return false;
    }
    char *buffer = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    bool good = true;
    errno = 0;
    while (good && (length = getline(&buffer, &capacity, file)) != -1) {
        ++reader.number;
        std::string_view line(buffer, static_cast<size_t>(length));
        if (line.ends_with('\n')) {
            line.remove_suffix(1);
        }
        good = line.empty() || read_line(reader, line);
        errno = 0;
    }
    // getline ends so at the end of the file, at a read error and when it cannot grow its buffer.
    int read_error = good && !feof(file) ? (errno != 0 ? errno : EIO) : 0;
    free(buffer);
    fclose(file);
    if (read_error != 0) {
        error = std::string(path) + ": " + strerror(read_error);
        return false;
    }
    if (!good) {
        error = reader.error;
        return false;
    }
    if (trace.processes.empty()) {
        error = std::string(path) + ": no calls in the trace";
        return false;
    }
    // A call still unfinished at the end lasted as long as the trace says its process lived.
    for (auto &[pid, call] : reader.pending) {
        Process &process = trace.processes[reader.index[pid]];
        call.text += " ...";
        add_call(reader, process, std::move(call), process.end);
    }
    mark_killings(trace);
    return true;
}
