// Linked into every program of the coverage build only. gcov writes a process's counts when the
// process exits; these make the processes that end otherwise write them too: those that end by
// _exit (every watcher child, the watchers' and mapcopy's failures), through the linker's
// --wrap=_exit, and those that the test harness stops with SIGTERM or that die of SIGPIPE. The
// counts are written past a file-size limit that a test set for the program's output, too.
#include <sys/resource.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" void __gcov_dump();
// The call-failure library's, where a test or fail-call has preloaded it: gcov's writing allocates
// and opens, and a failed allocation there would crash the program that a run made fail on
// purpose, while a counted open would pass for one of the program's own.
extern "C" [[gnu::weak]] void call_failure_spare_calls();
extern "C" [[noreturn]] void __real__exit(int status);

namespace {

// Up to the hard limit, which the test harness leaves as it was; a count that still cannot be
// written is told in the file that GCOV_ERROR_FILE names.
void prepare_writing()
{
    if (call_failure_spare_calls != nullptr) {
        call_failure_spare_calls();
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_FSIZE, &limit);
    }
}

void dump()
{
    prepare_writing();
    __gcov_dump();
}

// Writes the counts, then lets the signal end the process as it would have: it is pending, blocked
// while the handler runs, and delivered with the default action once the handler returns.
void dump_and_end(int signal_number)
{
    dump();
    (void)signal(signal_number, SIG_DFL);
    (void)raise(signal_number);
}

// signal rather than sigaction: the tests make a program's own sigaction calls fail by their
// count, which a call here would shift. A program that sets its own disposition later replaces
// this one, as sockserve's ignored SIGPIPE does. A handler registered here with atexit runs before
// gcov's own writing at exit.
[[gnu::constructor]] void prepare_every_end()
{
    (void)signal(SIGTERM, dump_and_end);
    (void)signal(SIGPIPE, dump_and_end);
    (void)atexit(prepare_writing);
}

} // namespace

extern "C" [[noreturn]] void __wrap__exit(int status)
{
    dump();
    __real__exit(status);
}
