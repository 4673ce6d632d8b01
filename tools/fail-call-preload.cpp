// The call-failure library that fail-call preloads into its command (tools/fail-call.cpp): it
// makes one named C library call fail with a chosen errno, at a chosen use, so that a learner sees
// the path that a program takes when that call fails, as root too. The tests preload it as well, to
// reach each program's failure paths. It is steered through the environment:
//   FAIL_CALL   the call's name, e.g. "malloc" (nothing fails without it)
//   FAIL_ERRNO  the errno to set, by name ("ENOMEM", any that the C library names) or by a positive
//               number; without it, the call's own default errno of FAILABLE_CALLS
//   FAIL_AT     the use that fails first, counting from 1; 1 when absent
//   FAIL_TIMES  how many uses fail from there on, 0 meaning every one; 1 when absent
//   FAIL_SIZE   malloc and calloc only: count just the requests of this many bytes, since the C
//               library allocates for itself too (its stream buffers, for instance)
//   FAIL_PROGRAM_ONLY  when "1": count just the uses that the program's own code makes (a caller in
//               the main executable), not those that the C library makes for itself; fail-call
//               sets it, so that a learner names a use without knowing any size
//   FAIL_SHORT  write only, when "1": the chosen uses do not fail but pass on only the first half
//               of their bytes (at least one), as a write that a signal or a full pipe cuts short
//   FAIL_RAISE_AFTER_EINTR  a signal number raised each time a poll or a read returns EINTR, made
//               to or not, after errno is set: a signal landing between the call's return and the
//               caller's test of errno, which no real timing makes happen on cue
//   FAIL_REPORT the name of fail-call's socket, to which each program hands its report (see
//               fail_call_report.h), so that fail-call can tell a run in which the chosen use never
//               came
// Uses are counted per process, by every thread of it: a child made by fork goes on from its
// parent's count. It covers the calls that some test makes fail, and no others; fail-call asks it
// which those are.
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstddef>

#include "fail_call_report.h"

namespace {

// The calls that this library can make fail, each with the errno it sets unless told another: one
// that the call can give, so that a learner sees a failure that could happen.
struct FailableCall {
    const char *name;
    int error;
};

constexpr FailableCall FAILABLE_CALLS[] = {
    {"accept", EMFILE},     {"calloc", ENOMEM},    {"close", EIO},      {"closedir", EBADF},
    {"dprintf", ENOSPC},    {"fallocate", ENOSPC}, {"fclose", EIO},     {"fopen", EACCES},
    {"fork", EAGAIN},       {"fstat", ENOMEM},     {"ftruncate", EIO},  {"getsockname", ENOBUFS},
    {"listen", EADDRINUSE}, {"lseek", EINVAL},     {"madvise", ENOMEM}, {"malloc", ENOMEM},
    {"mmap", ENOMEM},       {"msync", EIO},        {"open", EACCES},    {"pipe", EMFILE},
    {"poll", ENOMEM},       {"read", EIO},         {"readdir", EIO},    {"setsockopt", EINVAL},
    {"sigaction", EINVAL},  {"signal", EINVAL},    {"socket", EMFILE},  {"waitpid", ECHILD},
    {"write", ENOSPC},
};

// The names that strerrorname_np does not give, since it names each number once.
struct ErrnoAlias {
    const char *name;
    int value;
};
constexpr ErrnoAlias ERRNO_ALIASES[] = {
    {"EWOULDBLOCK", EWOULDBLOCK}, {"EDEADLOCK", EDEADLOCK}, {"ENOTSUP", ENOTSUP}};

// Above every error number of Linux (whose kernel never returns one of 4096 or more).
constexpr int ERRNO_LIMIT = 4096;

struct Plan {
    bool loaded;
    const char *call;
    int error;
    long first;
    long times;
    bool sized;
    size_t size;
    bool short_write;
    int raise_after_eintr;
    bool program_only;
    bool spared; // the coverage build is writing its counts: the program's own work is over
    uintptr_t program_start; // the main executable's loaded segments, from first to last byte
    uintptr_t program_end;
    long seen;              // the uses so far, by every thread
    FailCallReport *report; // null when fail-call did not ask for one
    ino_t network;          // the network namespace that the report's socket lies in
};

Plan plan{};

// Ends the process that could not set the library up, once it has said why, and notes it in the
// report, so that fail-call does not tell the run as one in which the chosen use never came.
[[noreturn]] void refuse_to_run()
{
    if (plan.report != nullptr) {
        __atomic_store_n(&plan.report->refused, 1, __ATOMIC_RELAXED);
    }
    _exit(125);
}

long number_from(const char *name, long fallback)
{
    const char *text = getenv(name);
    return text == nullptr || *text == '\0' ? fallback : strtol(text, nullptr, 10);
}

// The errno of that name or number (of digits alone), which must be one that the C library names;
// -1 otherwise.
int errno_named(const char *text)
{
    for (const ErrnoAlias &alias : ERRNO_ALIASES) {
        if (strcmp(alias.name, text) == 0) {
            return alias.value;
        }
    }
    if (*text >= '0' && *text <= '9') {
        if (strspn(text, "0123456789") != strlen(text) || strlen(text) > 4) {
            return -1;
        }
        int number = atoi(text);
        return number >= 1 && number < ERRNO_LIMIT && strerrorname_np(number) ? number : -1;
    }
    for (int error = 1; error < ERRNO_LIMIT; ++error) {
        const char *name = strerrorname_np(error);
        if (name != nullptr && strcmp(name, text) == 0) {
            return error;
        }
    }
    return -1;
}

const FailableCall *failable_call(const char *name)
{
    for (const FailableCall &call : FAILABLE_CALLS) {
        if (strcmp(call.name, name) == 0) {
            return &call;
        }
    }
    return nullptr;
}

int errno_from_environment()
{
    const char *text = getenv("FAIL_ERRNO");
    if (text == nullptr || *text == '\0') {
        const FailableCall *call = plan.call == nullptr ? nullptr : failable_call(plan.call);
        return call == nullptr ? EIO : call->error;
    }
    int error = errno_named(text);
    if (error == -1) {
        // A silent errno 0 would make the failing call look like a success with "Success" printed.
        // Through stderr, not dprintf, which this library may be told to make fail.
        fprintf(stderr, "call_failure: unknown FAIL_ERRNO %s\n", text);
        refuse_to_run();
    }
    return error;
}

// The inode of this process's network namespace, 0 when it cannot be told.
ino_t network_namespace()
{
    struct stat status {};
    return stat("/proc/self/ns/net", &status) == 0 ? status.st_ino : 0;
}

// Hands fail-call's socket the descriptor of `page`; the error number when it cannot.
int hand_over(const char *name, int page)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = strnlen(name, REPORT_NAME_MAX + 1);
    if (length == 0 || length > REPORT_NAME_MAX) {
        return EINVAL;
    }
    memcpy(address.sun_path + 1, name, length);
    int fd = static_cast<int>(syscall(SYS_socket, AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd == -1) {
        return errno;
    }
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof page)] = {};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof page);
    memcpy(CMSG_DATA(rights), &page, sizeof page);
    ssize_t sent = 0;
    do {
        sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (sent == -1 && errno == EINTR);
    const int error = sent == -1 ? errno : 0;
    syscall(SYS_close, fd);
    return error;
}

// The report's page, made and handed to fail-call, when fail-call asked for one. It is sealed
// before it is handed over: no one can cut or grow it, and once mapped here no one can write it
// through a descriptor or map it again for writing, so that the command's processes can neither
// make fail-call die of a page cut short nor write counts over it. Made before the plan is loaded,
// and with system calls that the library does not wrap, so that none is counted.
FailCallReport *shared_report()
{
    const char *name = getenv("FAIL_REPORT");
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    int page = memfd_create("fail-call report", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    void *mapped = MAP_FAILED;
    int error = 0;
    if (page == -1 || syscall(SYS_ftruncate, page, sizeof(FailCallReport)) == -1) {
        error = errno;
    } else {
        // The offset at its full width: syscall takes each argument as a long.
        mapped =
            reinterpret_cast<void *>(syscall(SYS_mmap, nullptr, sizeof(FailCallReport),
                                             PROT_READ | PROT_WRITE, MAP_SHARED, page, off_t{0}));
        // A kernel before 5.1 knows no F_SEAL_FUTURE_WRITE; the page is still never cut.
        constexpr int KEPT = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
        if (mapped == MAP_FAILED) {
            error = errno;
        } else if (fcntl(page, F_ADD_SEALS, KEPT | F_SEAL_FUTURE_WRITE) == -1 &&
                   fcntl(page, F_ADD_SEALS, KEPT) == -1) {
            error = errno;
        } else {
            auto *report = static_cast<FailCallReport *>(mapped);
            report->loaded = 1;
            error = hand_over(name, page);
        }
    }
    if (page != -1) {
        syscall(SYS_close, page);
    }
    if (error != 0) {
        // Its uses would be failed where fail-call cannot see them: none is counted or failed.
        fprintf(stderr,
                "call_failure: %s cannot reach fail-call (%s; another network namespace, or "
                "fail-call has ended): none of its uses is counted or failed\n",
                program_invocation_short_name, strerror(error));
        plan.call = nullptr;
        return nullptr;
    }
    plan.network = network_namespace();
    return static_cast<FailCallReport *>(mapped);
}

// The first object that ld.so lists is the main executable.
int note_program_range(dl_phdr_info *info, size_t, void *)
{
    plan.program_start = UINTPTR_MAX;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            uintptr_t start = info->dlpi_addr + segment.p_vaddr;
            plan.program_start = start < plan.program_start ? start : plan.program_start;
            uintptr_t end = start + segment.p_memsz;
            plan.program_end = end > plan.program_end ? end : plan.program_end;
        }
    }
    return 1;
}

// dlsym may allocate while the real malloc is still being looked up; those few requests are served
// from here and never freed.
alignas(std::max_align_t) char bootstrap_arena[4096];
size_t bootstrap_used = 0;
bool resolving_allocator = false;

void *bootstrap_allocation(size_t size)
{
    size_t rounded = (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                     alignof(std::max_align_t);
    if (bootstrap_used + rounded > sizeof bootstrap_arena) {
        return nullptr;
    }
    void *block = bootstrap_arena + bootstrap_used;
    bootstrap_used += rounded;
    return block;
}

using MallocFunction = void *(*)(size_t);
using CallocFunction = void *(*)(size_t, size_t);
MallocFunction next_malloc = nullptr;
CallocFunction next_calloc = nullptr;

// The C library's allocators, looked up as the library loads, before any thread of the program
// can come to them at once (or at the first allocation, if a library allocates before that); false
// while the lookup is under way, whose own requests the arena serves.
bool resolve_allocators()
{
    if (resolving_allocator) {
        return false;
    }
    resolving_allocator = true;
    next_malloc = reinterpret_cast<MallocFunction>(dlsym(RTLD_NEXT, "malloc"));
    next_calloc = reinterpret_cast<CallocFunction>(dlsym(RTLD_NEXT, "calloc"));
    resolving_allocator = false;
    return true;
}

// Runs once the C library is set up: a sanitizer runtime makes calls before the environment exists.
__attribute__((constructor)) void load_plan()
{
    if (next_malloc == nullptr) {
        resolve_allocators();
    }
    plan.call = getenv("FAIL_CALL");
    plan.report = shared_report();
    plan.loaded = true;
    plan.error = errno_from_environment();
    plan.first = number_from("FAIL_AT", 1);
    plan.times = number_from("FAIL_TIMES", 1);
    plan.sized = getenv("FAIL_SIZE") != nullptr;
    plan.size = static_cast<size_t>(number_from("FAIL_SIZE", 0));
    plan.short_write = number_from("FAIL_SHORT", 0) == 1;
    plan.raise_after_eintr = static_cast<int>(number_from("FAIL_RAISE_AFTER_EINTR", 0));
    plan.program_only = number_from("FAIL_PROGRAM_ONLY", 0) == 1;
    if (plan.program_only) {
        // Taken here once: ld.so's lock, which this walk takes, may be held by a call that
        // allocates.
        dl_iterate_phdr(note_program_range, nullptr);
    }
}

// A process that moved to another network namespace, or whose programs may run in one, cannot hand
// their reports over: fail-call is told, so that it does not take their uses for none.
void note_namespace_change()
{
    if (plan.report != nullptr && network_namespace() != plan.network) {
        __atomic_store_n(&plan.report->left_network, 1, __ATOMIC_RELAXED);
    }
}

// Counts this use of the planned call, made from `caller`, and tells whether it is one of those
// that must fail; if so, errno is set. The count is shared by the process's threads, each use
// taking a number of its own.
bool use_fails(const void *caller)
{
    if (plan.spared) {
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(caller);
    if (plan.program_only && (address < plan.program_start || address >= plan.program_end)) {
        return false;
    }
    const long use = __atomic_add_fetch(&plan.seen, 1, __ATOMIC_RELAXED);
    if (plan.report != nullptr) {
        long most = __atomic_load_n(&plan.report->most_seen, __ATOMIC_RELAXED);
        while (most < use && !__atomic_compare_exchange_n(&plan.report->most_seen, &most, use, true,
                                                          __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
        }
    }
    // Subtracted, not added, so that no count of --times, however large, overflows.
    if (use < plan.first || (plan.times != 0 && use - plan.first >= plan.times)) {
        return false;
    }
    if (plan.report != nullptr) {
        __atomic_add_fetch(&plan.report->failed, 1, __ATOMIC_RELAXED);
    }
    errno = plan.error;
    return true;
}

// Whether this use of `call` must fail (see use_fails), `caller` being where the program or the C
// library called the asking wrapper from, since the default argument is evaluated there.
bool must_fail(const char *call, const void *caller = __builtin_return_address(0))
{
    if (!plan.loaded || plan.call == nullptr || strcmp(plan.call, call) != 0) {
        return false;
    }
    return use_fails(caller);
}

bool must_fail_allocation(const char *call, size_t size,
                          const void *caller = __builtin_return_address(0))
{
    if (plan.sized && size != plan.size) {
        return false;
    }
    return must_fail(call, caller);
}

// Passes a call's result through, raising the planned signal first when it is an EINTR failure.
template <typename Result> Result after_interruption(Result result)
{
    if (plan.loaded && plan.raise_after_eintr != 0 && result == -1 && errno == EINTR) {
        // The handler may change errno, which is the point; raise itself leaves it alone.
        (void)raise(plan.raise_after_eintr);
    }
    return result;
}

// The next definition of the call named so, the C library's, looked up at its first use and kept
// in `slot`; a plain static would be looked up under no guard (no C++ runtime here), where two
// threads may meet.
template <typename Function> Function next_definition(Function &slot, const char *name)
{
    Function found = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
    if (found == nullptr) {
        found = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        __atomic_store_n(&slot, found, __ATOMIC_RELEASE);
    }
    return found;
}

} // namespace

extern "C" {

// For fail-call, which checks a name here before it starts a command.
int call_failure_errno(const char *name)
{
    return errno_named(name);
}

// For fail-call: the name of the index-th call that this library can make fail (null past the
// last), and its default errno.
const char *call_failure_call(size_t index, int *error)
{
    if (index >= sizeof FAILABLE_CALLS / sizeof FAILABLE_CALLS[0]) {
        return nullptr;
    }
    *error = FAILABLE_CALLS[index].error;
    return FAILABLE_CALLS[index].name;
}

// For the coverage build's writing of the counts as a program ends, which no run means to fail or
// to count: gcov's runtime is linked into the program, so its calls would pass for the program's.
void call_failure_spare_calls()
{
    plan.spared = true;
}

void *malloc(size_t size)
{
    if (next_malloc == nullptr && !resolve_allocators()) {
        return bootstrap_allocation(size);
    }
    if (must_fail_allocation("malloc", size)) {
        return nullptr;
    }
    return next_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    if (next_calloc == nullptr && !resolve_allocators()) {
        void *block = bootstrap_allocation(count * size);
        if (block != nullptr) {
            memset(block, 0, count * size);
        }
        return block;
    }
    if (must_fail_allocation("calloc", count * size)) {
        return nullptr;
    }
    return next_calloc(count, size);
}

int pipe(int fds[2])
{
    static decltype(&::pipe) slot = nullptr;
    const auto next = next_definition(slot, "pipe");
    return must_fail("pipe") ? -1 : next(fds);
}

pid_t fork()
{
    static decltype(&::fork) slot = nullptr;
    const auto next = next_definition(slot, "fork");
    return must_fail("fork") ? -1 : next();
}

pid_t waitpid(pid_t pid, int *status, int options)
{
    static decltype(&::waitpid) slot = nullptr;
    const auto next = next_definition(slot, "waitpid");
    return must_fail("waitpid") ? -1 : next(pid, status, options);
}

int sigaction(int signal_number, const struct sigaction *action, struct sigaction *old_action)
{
    static decltype(&::sigaction) slot = nullptr;
    const auto next = next_definition(slot, "sigaction");
    return must_fail("sigaction") ? -1 : next(signal_number, action, old_action);
}

// Only the calls that ignore a signal count, since the coverage build sets handlers with signal
// too.
sighandler_t signal(int signal_number, sighandler_t handler)
{
    static decltype(&::signal) slot = nullptr;
    const auto next = next_definition(slot, "signal");
    return handler == SIG_IGN && must_fail("signal") ? SIG_ERR : next(signal_number, handler);
}

// Not calls that fail: the moves to another network namespace, after which a program that starts
// cannot reach fail-call.
int unshare(int flags)
{
    static decltype(&::unshare) slot = nullptr;
    const auto next = next_definition(slot, "unshare");
    int result = next(flags);
    note_namespace_change();
    return result;
}

int setns(int fd, int type)
{
    static decltype(&::setns) slot = nullptr;
    const auto next = next_definition(slot, "setns");
    int result = next(fd, type);
    note_namespace_change();
    return result;
}

int poll(pollfd *fds, nfds_t count, int timeout)
{
    static decltype(&::poll) slot = nullptr;
    const auto next = next_definition(slot, "poll");
    return after_interruption(must_fail("poll") ? -1 : next(fds, count, timeout));
}

ssize_t read(int fd, void *buffer, size_t count)
{
    static decltype(&::read) slot = nullptr;
    const auto next = next_definition(slot, "read");
    return after_interruption(must_fail("read") ? -1 : next(fd, buffer, count));
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static decltype(&::write) slot = nullptr;
    const auto next = next_definition(slot, "write");
    if (!must_fail("write")) {
        return next(fd, buffer, count);
    }
    if (plan.short_write && count > 0) {
        return next(fd, buffer, (count + 1) / 2);
    }
    return -1;
}

int close(int fd)
{
    static decltype(&::close) slot = nullptr;
    const auto next = next_definition(slot, "close");
    return must_fail("close") ? -1 : next(fd);
}

int socket(int domain, int type, int protocol)
{
    static decltype(&::socket) slot = nullptr;
    const auto next = next_definition(slot, "socket");
    return must_fail("socket") ? -1 : next(domain, type, protocol);
}

int setsockopt(int fd, int level, int name, const void *value, socklen_t length)
{
    static decltype(&::setsockopt) slot = nullptr;
    const auto next = next_definition(slot, "setsockopt");
    return must_fail("setsockopt") ? -1 : next(fd, level, name, value, length);
}

int getsockname(int fd, sockaddr *address, socklen_t *length)
{
    static decltype(&::getsockname) slot = nullptr;
    const auto next = next_definition(slot, "getsockname");
    return must_fail("getsockname") ? -1 : next(fd, address, length);
}

int listen(int fd, int backlog)
{
    static decltype(&::listen) slot = nullptr;
    const auto next = next_definition(slot, "listen");
    return must_fail("listen") ? -1 : next(fd, backlog);
}

int accept(int fd, sockaddr *address, socklen_t *length)
{
    static decltype(&::accept) slot = nullptr;
    const auto next = next_definition(slot, "accept");
    return must_fail("accept") ? -1 : next(fd, address, length);
}

FILE *fopen(const char *path, const char *mode)
{
    static decltype(&::fopen) slot = nullptr;
    const auto next = next_definition(slot, "fopen");
    return must_fail("fopen") ? nullptr : next(path, mode);
}

int fclose(FILE *stream)
{
    static decltype(&::fclose) slot = nullptr;
    const auto next = next_definition(slot, "fclose");
    return must_fail("fclose") ? EOF : next(stream);
}

int open(const char *path, int flags, ...)
{
    static decltype(&::open) slot = nullptr;
    const auto next = next_definition(slot, "open");
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return must_fail("open") ? -1 : next(path, flags, mode);
}

int fstat(int fd, struct stat *status)
{
    static decltype(&::fstat) slot = nullptr;
    const auto next = next_definition(slot, "fstat");
    return must_fail("fstat") ? -1 : next(fd, status);
}

off_t lseek(int fd, off_t offset, int whence)
{
    static decltype(&::lseek) slot = nullptr;
    const auto next = next_definition(slot, "lseek");
    return must_fail("lseek") ? -1 : next(fd, offset, whence);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    static decltype(&::fallocate) slot = nullptr;
    const auto next = next_definition(slot, "fallocate");
    return must_fail("fallocate") ? -1 : next(fd, mode, offset, length);
}

int ftruncate(int fd, off_t length)
{
    static decltype(&::ftruncate) slot = nullptr;
    const auto next = next_definition(slot, "ftruncate");
    return must_fail("ftruncate") ? -1 : next(fd, length);
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    static decltype(&::mmap) slot = nullptr;
    const auto next = next_definition(slot, "mmap");
    return must_fail("mmap") ? MAP_FAILED : next(address, length, protection, flags, fd, offset);
}

int madvise(void *address, size_t length, int advice)
{
    static decltype(&::madvise) slot = nullptr;
    const auto next = next_definition(slot, "madvise");
    return must_fail("madvise") ? -1 : next(address, length, advice);
}

int msync(void *address, size_t length, int flags)
{
    static decltype(&::msync) slot = nullptr;
    const auto next = next_definition(slot, "msync");
    return must_fail("msync") ? -1 : next(address, length, flags);
}

dirent *readdir(DIR *directory)
{
    static decltype(&::readdir) slot = nullptr;
    const auto next = next_definition(slot, "readdir");
    return must_fail("readdir") ? nullptr : next(directory);
}

int closedir(DIR *directory)
{
    static decltype(&::closedir) slot = nullptr;
    const auto next = next_definition(slot, "closedir");
    return must_fail("closedir") ? -1 : next(directory);
}

// Formatted output straight to a descriptor, for the log lines that a program writes with it.
int dprintf(int fd, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = must_fail("dprintf") ? -1 : vdprintf(fd, format, arguments);
    va_end(arguments);
    return result;
}

// A fortified build (_FORTIFY_SOURCE, the default of hardened distributions) calls these checking
// forms in place of read and dprintf; each counts as a use of the plain call. The flag of
// __dprintf_chk only asks for checks of the format, which the program's compiler has made.
ssize_t __read_chk(int fd, void *buffer, size_t count, size_t buffer_size)
{
    static ssize_t (*slot)(int, void *, size_t, size_t) = nullptr;
    const auto next = next_definition(slot, "__read_chk");
    return after_interruption(must_fail("read") ? -1 : next(fd, buffer, count, buffer_size));
}

int __dprintf_chk(int fd, int, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int result = must_fail("dprintf") ? -1 : vdprintf(fd, format, arguments);
    va_end(arguments);
    return result;
}

} // extern "C"
