// The processes of a trace written by `strace -f -ttt [-T] -o FILE`, read into one record each:
// their calls, with the halves of a call that another process's line split joined again and the
// C library's own work left out, and their signals and ends. Times are in microseconds since the
// epoch, as strace prints them; every text is printable, each byte that is not written as strace
// writes it (\1, \377).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Call {
    std::string name;
    std::string text; // the whole call, as one line
    long long start;
    long long end;
    long line;        // of the trace, where the call starts
    long child;       // the index in Trace::processes of the process that a fork made, or -1
    bool interrupted; // a signal's arrival ended it (EINTR or a kernel restart code), and the
                      // process lived on: a call that the process's killing cut short is not one
};

struct Signal {
    std::string name; // SIGCHLD, SIGTERM, ...
    std::string text; // the line as strace wrote it, "--- SIGCHLD {...} ---"
    long long at;
    long line;
    long sender; // the index in Trace::processes of the process that si_pid names, as the trace
                 // stood at this line, or -1
};

struct Process {
    int pid;
    long long start;    // its first line
    long long end;      // its exit, or its last line when the trace holds no exit
    std::string ending; // "exited with 0", "killed by SIGTERM"; empty when it did not end
    bool killed;        // by a signal: strace's "+++ killed by SIGTERM +++"
    std::vector<Call> calls;
    std::vector<Signal> signals;
};

struct Trace {
    // In the order of their first lines; a process ID that the kernel gave again after an exit is
    // a process of its own.
    std::vector<Process> processes;
    long long first; // the time of the first line
    long long last;  // the time of the last line, or of the latest call's end
};

// Whether the call named so waits for something outside its process (a pipe, a socket, a child,
// the clock).
bool is_waiting_call(std::string_view name);

// Whether the call named so accepts a connection.
bool is_accept_call(std::string_view name);

// Reads the trace in `path` into `trace`. On failure returns false with `error` saying why, with
// the number of the line that cannot be read.
bool read_trace(const char *path, Trace &trace, std::string &error);
