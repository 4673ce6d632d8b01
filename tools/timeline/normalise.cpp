#include <limits.h>
#include <stddef.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entries.h"
#include "normalise.h"

static constexpr size_t NONE = std::string_view::npos;
static constexpr size_t RESULT = NONE;

static constexpr std::string_view ADDRESS = "<addr>";
// Shorter hexadecimal numbers are flags (fcntl's F_GETFL), and no address of a process is one.
static constexpr size_t ADDRESS_DIGITS = 5;
static constexpr std::string_view TIME = "<time>";
static constexpr std::string_view USAGE = "<usage>";
static constexpr std::string_view RANDOM = "<random>";
static constexpr std::string_view OTHER_ROOT = "<process>";
// What rt_sigreturn gives back is whatever the code that the signal interrupted held.
static constexpr std::string_view RESTORED = "<result>";

// What varies from run to run in a call's argument or result.
enum class Varies { PID, CLOCK, CHILD_USE, RANDOM_BYTES };

struct Place {
    std::string_view call;
    size_t argument; // from 0, or RESULT
    Varies what;
};

// The places where calls name a process by its ID, tell the time or the time left, count what a
// child used, or hold random bytes.
static constexpr Place PLACES[] = {
    {"clone", RESULT, Varies::PID},
    {"clone3", RESULT, Varies::PID},
    {"fork", RESULT, Varies::PID},
    {"vfork", RESULT, Varies::PID},
    {"wait4", 0, Varies::PID},
    {"wait4", RESULT, Varies::PID},
    {"wait4", 3, Varies::CHILD_USE},
    {"waitid", 1, Varies::PID},
    {"kill", 0, Varies::PID},
    {"tkill", 0, Varies::PID},
    {"tgkill", 0, Varies::PID},
    {"tgkill", 1, Varies::PID},
    {"getpid", RESULT, Varies::PID},
    {"getppid", RESULT, Varies::PID},
    {"gettid", RESULT, Varies::PID},
    {"set_tid_address", RESULT, Varies::PID},
    {"setpgid", 0, Varies::PID},
    {"setpgid", 1, Varies::PID},
    {"getpgid", 0, Varies::PID},
    {"getpgid", RESULT, Varies::PID},
    {"getpgrp", RESULT, Varies::PID},
    {"setsid", RESULT, Varies::PID},
    {"getsid", 0, Varies::PID},
    {"getsid", RESULT, Varies::PID},
    {"prlimit64", 0, Varies::PID},
    {"pidfd_open", 0, Varies::PID},
    {"clock_nanosleep", 3, Varies::CLOCK},
    {"nanosleep", 1, Varies::CLOCK},
    {"clock_gettime", 1, Varies::CLOCK},
    {"gettimeofday", 0, Varies::CLOCK},
    {"time", RESULT, Varies::CLOCK},
    {"getrandom", 0, Varies::RANDOM_BYTES},
};

// The numbers after these names in a signal's or a call's text.
static constexpr std::pair<std::string_view, Varies> FIELDS[] = {
    {"si_pid=", Varies::PID}, {"si_utime=", Varies::CLOCK}, {"si_stime=", Varies::CLOCK}};

struct Span {
    size_t from;
    size_t to;
};

struct Edit {
    Span span;
    std::string with;
};

struct Names {
    // Each process ID of the trace, to the lanes of the processes that had it, by their start.
    std::multimap<int, std::pair<long long, std::string>> lanes;
    // The IDs of processes outside the trace, numbered by their first appearance.
    std::map<long long, std::string> others;
};

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static bool is_hex_digit(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

static bool is_word_character(char c)
{
    return is_hex_digit(c) || (c >= 'g' && c <= 'z') || (c >= 'G' && c <= 'Z') || c == '_' ||
           c == '\\';
}

// The length of the whole number at the start of `text`, a minus allowed, and its value; 0 when
// there is none or it has more digits than a process ID can.
static size_t number_at(std::string_view text, long long &value)
{
    static constexpr size_t MOST_DIGITS = 10;
    size_t sign = !text.empty() && text[0] == '-';
    size_t end = sign;
    value = 0;
    while (end < text.size() && is_digit(text[end])) {
        if (end - sign == MOST_DIGITS) {
            return 0;
        }
        value = value * 10 + (text[end] - '0');
        ++end;
    }
    value = sign == 1 ? -value : value;
    return end > sign ? end : 0;
}

// The call's arguments, at the top level of its brackets and outside its strings, and its
// result, the text after ") = "; a span at NONE when there is none.
static std::vector<Span> parts_of(std::string_view text, Span &result)
{
    std::vector<Span> arguments;
    result = Span{NONE, NONE};
    size_t open = text.find('(');
    if (open == NONE) {
        return arguments;
    }
    int depth = 0;
    bool quoted = false;
    size_t start = open + 1;
    auto add = [&](size_t end) {
        while (start < end && text[start] == ' ') {
            ++start;
        }
        arguments.push_back(Span{start, end});
        start = end + 1;
    };
    for (size_t i = open + 1; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            i += c == '\\';
            quoted = c != '"';
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            depth = std::max(depth - 1, 0);
        } else if (c == ',' && depth == 0) {
            add(i);
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (c == ')') {
            add(i);
            if (text.substr(i + 1).starts_with(" = ")) {
                result = Span{i + 4, text.size()};
            }
            return arguments;
        }
    }
    return arguments;
}

static std::string pid_name(Names &names, long long pid, long long at)
{
    // -1 is any child, 0 the caller or its group; below -1, a group named by its leader.
    if (pid == 0 || pid == -1) {
        return std::to_string(pid);
    }
    if (pid < 0) {
        return "-" + pid_name(names, -pid, at);
    }
    // A reused ID names the latest process that had it by then, or else the first: the lanes
    // of one ID come in the order of their processes' lives.
    const std::string *name = nullptr;
    auto [from, to] = names.lanes.equal_range(pid > INT_MAX ? -1 : static_cast<int>(pid));
    for (auto it = from; it != to; ++it) {
        if (name == nullptr || it->second.first <= at) {
            name = &it->second.second;
        }
    }
    if (name != nullptr) {
        return *name;
    }
    auto [other, added] = names.others.try_emplace(pid, "");
    if (added) {
        other->second = "<pid " + std::to_string(names.others.size()) + ">";
    }
    return other->second;
}

static std::string placeholder(Varies what, Names &names, long long number, long long at)
{
    switch (what) {
    case Varies::PID:
        return pid_name(names, number, at);
    case Varies::CLOCK:
        return std::string(TIME);
    case Varies::CHILD_USE:
        return std::string(USAGE);
    default:
        return std::string(RANDOM);
    }
}

static std::string applied(std::string_view text, std::vector<Edit> edits)
{
    std::sort(edits.begin(), edits.end(),
              [](const Edit &a, const Edit &b) { return a.span.from < b.span.from; });
    std::string out;
    size_t at = 0;
    for (const Edit &edit : edits) {
        if (edit.span.from >= at) {
            out.append(text.substr(at, edit.span.from - at));
            out += edit.with;
            at = edit.span.to;
        }
    }
    out.append(text.substr(at));
    return out;
}

// The edit of one place of a call, unless what stands there is not what varies: a pointer that
// the call did not fill, NULL, an error.
static void edit_place(std::string_view text, Span span, Varies what, Names &names, long long at,
                       std::vector<Edit> &edits)
{
    std::string_view shown = text.substr(span.from, span.to - span.from);
    long long number = 0;
    size_t length = number_at(shown, number);
    bool whole = ((what == Varies::CLOCK || what == Varies::CHILD_USE) && shown.starts_with('{')) ||
                 (what == Varies::RANDOM_BYTES && shown.starts_with('"'));
    if (whole) {
        length = shown.size();
    } else if (length == 0 || (length < shown.size() && shown[length] != ' ')) {
        return;
    }
    edits.push_back(Edit{{span.from, span.from + length}, placeholder(what, names, number, at)});
}

// The text of the braces that open at `open`, through the closing one.
static size_t braces_end(std::string_view text, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        depth += text[i] == '{' ? 1 : text[i] == '}' ? -1 : 0;
        if (depth == 0) {
            return i + 1;
        }
    }
    return text.size();
}

// The number of hexadecimal digits after the "0x" at the start of `text`, or 0.
static size_t hex_digits(std::string_view text)
{
    if (!text.starts_with("0x")) {
        return 0;
    }
    size_t digits = 0;
    while (2 + digits < text.size() && is_hex_digit(text[2 + digits])) {
        ++digits;
    }
    return digits;
}

// The addresses (0x7ffd0a3c) and the numbered fields of signals and waits (si_pid=), anywhere.
static std::string masked(std::string_view text, Names &names, long long at)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        std::string_view rest = text.substr(i);
        if (i > 0 && is_word_character(text[i - 1])) {
            out += text[i++];
            continue;
        }
        size_t digits = hex_digits(rest);
        if (digits >= ADDRESS_DIGITS) {
            out += ADDRESS;
            i += 2 + digits;
            continue;
        }
        size_t length = 0;
        for (const auto &[name, what] : FIELDS) {
            long long number = 0;
            if (rest.starts_with(name) && number_at(rest.substr(name.size()), number) > 0) {
                length = name.size() + number_at(rest.substr(name.size()), number);
                out += name;
                out += placeholder(what, names, number, at);
                break;
            }
        }
        if (length == 0) {
            out += text[i];
            length = 1;
        }
        i += length;
    }
    return out;
}

// Whether the call is left out: a miss of the search of PATH, in a folder that only one of two
// builds has; or an attempt that a signal cut short and that the kernel makes again in full,
// whatever the handler (fork's ERESTARTNOINTR), whose coming is the timing's, not the program's.
static bool left_out(const Call &call, std::string_view result)
{
    bool executes = call.name == "execve" || call.name == "execveat";
    return (executes && result.starts_with("-1 ENOENT ")) ||
           result.starts_with("? ERESTARTNOINTR ");
}

// The path that an execve's first argument (execveat's second) holds, without its quotes.
static std::string_view executed_path(const Call &call, const std::vector<Span> &arguments)
{
    size_t position = call.name == "execveat" ? 1 : 0;
    if ((call.name != "execve" && call.name != "execveat") || arguments.size() <= position) {
        return {};
    }
    std::string_view path = std::string_view(call.text).substr(
        arguments[position].from, arguments[position].to - arguments[position].from);
    if (path.size() < 2 || !path.starts_with('"') || !path.ends_with('"')) {
        return {};
    }
    return path.substr(1, path.size() - 2);
}

// The end of the string that opens at `open`, after its closing quote and the "..." that tells
// that strace cut it short.
static size_t string_end(std::string_view text, size_t open)
{
    size_t at = open + 1;
    while (at < text.size() && text[at] != '"') {
        at += text[at] == '\\' ? 2 : 1;
    }
    at = std::min(at + 1, text.size());
    return text.substr(at).starts_with("...") ? at + 3 : at;
}

static std::string_view file_name(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == NONE ? path : path.substr(slash + 1);
}

// The call's text as two runs compare it; false when the call is left out.
static bool normal_call(const Call &call, Names &names, std::string &text)
{
    Span result;
    std::vector<Span> arguments = parts_of(call.text, result);
    std::string_view shown_result =
        result.from == NONE ? std::string_view() : std::string_view(call.text).substr(result.from);
    if (left_out(call, shown_result)) {
        return false;
    }
    std::vector<Edit> edits;
    for (const Place &place : PLACES) {
        if (place.call != call.name) {
            continue;
        }
        if (place.argument == RESULT && result.from != NONE) {
            edit_place(call.text, result, place.what, names, call.start, edits);
        } else if (place.argument < arguments.size()) {
            edit_place(call.text, arguments[place.argument], place.what, names, call.start, edits);
        }
    }
    // An absolute time to sleep until, rather than a time to sleep for.
    if (call.name == "clock_nanosleep" && arguments.size() > 2 &&
        call.text.compare(arguments[1].from, arguments[1].to - arguments[1].from,
                          "TIMER_ABSTIME") == 0) {
        edit_place(call.text, arguments[2], Varies::CLOCK, names, call.start, edits);
    }
    // The time that ppoll, pselect6 and select had left.
    size_t left = result.from == NONE ? NONE : call.text.find("left {", result.from);
    if (left != NONE) {
        edits.push_back(Edit{{left + 5, braces_end(call.text, left + 5)}, std::string(TIME)});
    }
    if (call.name == "rt_sigreturn" && result.from != NONE) {
        edits.push_back(Edit{result, std::string(RESTORED)});
    }
    // Two builds hold their programs in folders of their own: the file's name is the program,
    // and a path in the first of its arguments, which strace may cut short, is the same path.
    std::string_view path = executed_path(call, arguments);
    if (path.find('/') != NONE) {
        std::string shortened = ".../" + std::string(file_name(path));
        size_t at = static_cast<size_t>(path.data() - call.text.data());
        edits.push_back(Edit{{at, at + path.size()}, shortened});
        size_t position = call.name == "execveat" ? 2 : 1;
        if (position < arguments.size() &&
            call.text.compare(arguments[position].from, 2, "[\"") == 0) {
            size_t from = arguments[position].from + 1;
            size_t end = string_end(call.text, from);
            if (call.text.find('/', from) < end) {
                edits.push_back(Edit{{from, end}, "\"" + shortened + "\""});
            }
        }
    }
    text = masked(applied(call.text, std::move(edits)), names, call.start);
    return true;
}

// What each lane runs: the file of its last successful execve, or else what its parent ran when
// it forked the lane's process.
static std::vector<std::string> programs_of(const Layout &layout)
{
    std::vector<std::vector<std::pair<long, std::string>>> executed(layout.lanes.size());
    for (size_t i = 0; i < layout.lanes.size(); ++i) {
        for (const Call &call : layout.lanes[i].process->calls) {
            Span result;
            std::vector<Span> arguments = parts_of(call.text, result);
            std::string_view path = executed_path(call, arguments);
            if (!path.empty() && result.from != NONE &&
                std::string_view(call.text).substr(result.from) == "0") {
                executed[i].emplace_back(call.line, std::string(file_name(path)));
            }
        }
        std::sort(executed[i].begin(), executed[i].end());
    }
    std::vector<std::string> programs(layout.lanes.size());
    std::vector<std::string> inherited(layout.lanes.size());
    // The children's lanes follow their parents', in the order of the forks.
    for (const Fork &fork : layout.forks) {
        if (fork.parent < fork.child) {
            std::string program = inherited[fork.parent];
            for (const auto &[line, file] : executed[fork.parent]) {
                if (line < fork.call->line) {
                    program = file;
                }
            }
            inherited[fork.child] = program;
        }
    }
    for (size_t i = 0; i < layout.lanes.size(); ++i) {
        programs[i] = executed[i].empty() ? inherited[i] : executed[i].back().second;
    }
    return programs;
}

std::vector<Course> normalise(const Layout &layout)
{
    Names names;
    for (const Lane &lane : layout.lanes) {
        // A root that no traced process forked is named by its ID, which the next run does not
        // share.
        std::string name =
            lane.label.starts_with("process ") ? std::string(OTHER_ROOT) : "<" + lane.label + ">";
        names.lanes.emplace(lane.process->pid, std::make_pair(lane.process->start, name));
    }
    std::vector<std::string> programs = programs_of(layout);
    std::vector<Course> courses;
    for (size_t i = 0; i < layout.lanes.size(); ++i) {
        const Process &process = *layout.lanes[i].process;
        std::vector<Entry> entries = entries_of(process);
        // A handler's calls run from its signal's arrival to its rt_sigreturn, one handler within
        // another; a signal that no handler caught stands alone.
        std::vector<bool> handled(entries.size(), false);
        std::vector<size_t> open;
        for (size_t at = 0; at < entries.size(); ++at) {
            if (entries[at].signal != nullptr) {
                open.push_back(at);
            } else if (entries[at].call->name == "rt_sigreturn" && !open.empty()) {
                std::fill(handled.begin() + static_cast<long>(open.back()),
                          handled.begin() + static_cast<long>(at) + 1, true);
                open.pop_back();
            }
        }
        for (size_t at : open) {
            handled[at] = true;
        }
        Course course{layout.lanes[i].label, programs[i], {}, {}, process.end};
        for (size_t at = 0; at < entries.size(); ++at) {
            std::vector<Step> &steps = handled[at] ? course.handled : course.own;
            if (entries[at].signal != nullptr) {
                const Signal &signal = *entries[at].signal;
                steps.push_back(Step{masked(signal.text, names, signal.at), signal.at});
                continue;
            }
            std::string text;
            if (normal_call(*entries[at].call, names, text)) {
                steps.push_back(Step{std::move(text), entries[at].call->start});
            }
        }
        if (!process.ending.empty()) {
            course.own.push_back(Step{"+++ " + process.ending + " +++", process.end});
        }
        courses.push_back(std::move(course));
    }
    return courses;
}
