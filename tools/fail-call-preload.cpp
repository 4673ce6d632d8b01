// Preload library: makes one named C library call fail with a chosen errno, so that a test can
// reach a program's failure paths without root-proof tricks. Chosen through the environment:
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
//   FAIL_SYSTEM_CALL  write and read only, when "1": count the system call itself, every one that
//               the process makes through the C library, its streams' writes and reads included,
//               trapped with seccomp (fail-call --libc-too sets it); see trap_system_call
//   FAIL_REPORT a file that fail-call shares with it (a path under /proc of fail-call's own
//               descriptor), in which every process of the command notes that the library was
//               loaded, how many uses it failed and the most uses it saw, so that fail-call can
//               tell a run in which the chosen use never came
// Uses are counted per process: a child made by fork goes on from its parent's count. It covers
// the calls that some test makes fail, and no others; fail-call asks it which those are.
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <cstddef>
#include <type_traits>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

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
    long seen;
    FailCallReport *report; // null when fail-call did not ask for one
    bool trapped;           // the system call is counted where it traps, not in its wrapper
    uintptr_t libc_start;   // the C library's code, whose system calls trap
    uintptr_t libc_end;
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

// The errno of that name or number, which must be one that the C library names; -1 otherwise.
int errno_named(const char *text)
{
    for (const ErrnoAlias &alias : ERRNO_ALIASES) {
        if (strcmp(alias.name, text) == 0) {
            return alias.value;
        }
    }
    char *end = nullptr;
    errno = 0;
    long number = strtol(text, &end, 10);
    if (end != text && *end == '\0' && errno == 0) {
        return number >= 1 && number < ERRNO_LIMIT && strerrorname_np(static_cast<int>(number))
                   ? static_cast<int>(number)
                   : -1;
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

// Maps the report that fail-call shares, by a path of its own descriptor, so that no descriptor of
// the command's is taken; called before the plan is loaded, so that these calls are not counted.
FailCallReport *shared_report()
{
    const char *path = getenv("FAIL_REPORT");
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd == -1) {
        return nullptr;
    }
    void *page = mmap(nullptr, sizeof(FailCallReport), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    (void)close(fd);
    return page == MAP_FAILED ? nullptr : static_cast<FailCallReport *>(page);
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

void trap_system_call();

// Runs once the C library is set up: a sanitizer runtime makes calls before the environment exists.
__attribute__((constructor)) void load_plan()
{
    plan.report = shared_report();
    if (plan.report != nullptr) {
        __atomic_store_n(&plan.report->loaded, 1, __ATOMIC_RELAXED);
    }
    plan.loaded = true;
    plan.call = getenv("FAIL_CALL");
    plan.error = errno_from_environment();
    plan.first = number_from("FAIL_AT", 1);
    plan.times = number_from("FAIL_TIMES", 1);
    plan.sized = getenv("FAIL_SIZE") != nullptr;
    plan.size = static_cast<size_t>(number_from("FAIL_SIZE", 0));
    plan.short_write = number_from("FAIL_SHORT", 0) == 1;
    plan.raise_after_eintr = static_cast<int>(number_from("FAIL_RAISE_AFTER_EINTR", 0));
    plan.program_only = number_from("FAIL_PROGRAM_ONLY", 0) == 1;
    if (number_from("FAIL_SYSTEM_CALL", 0) == 1 && plan.call != nullptr &&
        (strcmp(plan.call, "write") == 0 || strcmp(plan.call, "read") == 0)) {
        trap_system_call();
    }
    if (plan.program_only) {
        // Taken here once: ld.so's lock, which this walk takes, may be held by a call that
        // allocates.
        dl_iterate_phdr(note_program_range, nullptr);
    }
}

// Counts this use of the planned call, made from `caller`, and tells whether it is one of those
// that must fail; if so, errno is set.
bool use_fails(const void *caller)
{
    if (plan.spared) {
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(caller);
    if (plan.program_only && (address < plan.program_start || address >= plan.program_end)) {
        return false;
    }
    plan.seen += 1;
    if (plan.report != nullptr) {
        long most = __atomic_load_n(&plan.report->most_seen, __ATOMIC_RELAXED);
        while (most < plan.seen &&
               !__atomic_compare_exchange_n(&plan.report->most_seen, &most, plan.seen, true,
                                            __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
        }
    }
    // Subtracted, not added, so that no count of --times, however large, overflows.
    if (plan.seen < plan.first || (plan.times != 0 && plan.seen - plan.first >= plan.times)) {
        return false;
    }
    if (plan.report != nullptr) {
        __atomic_add_fetch(&plan.report->failed, 1, __ATOMIC_RELAXED);
    }
    errno = plan.error;
    return true;
}

// The C library's code, where every system call that a program makes through it, its own or its
// streams', is made.
int note_libc_range(dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_name == nullptr || strstr(info->dlpi_name, "/libc.so") == nullptr) {
        return 0;
    }
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
            plan.libc_start = info->dlpi_addr + segment.p_vaddr;
            plan.libc_end = plan.libc_start + segment.p_memsz;
        }
    }
    return 1;
}

#if defined(__x86_64__)
constexpr uint32_t THIS_ARCHITECTURE = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t THIS_ARCHITECTURE = AUDIT_ARCH_AARCH64;
#endif

// The trapped write or read, made again as writev or readv of one piece, which trap nothing, unless
// it is a use that must fail; its result goes where the system call's would, and errno is kept.
void on_trapped_call(int, siginfo_t *info, void *context)
{
    const int saved_errno = errno;
    auto *registers = &static_cast<ucontext_t *>(context)->uc_mcontext;
#if defined(__x86_64__)
    auto &result = registers->gregs[REG_RAX];
    const auto fd = registers->gregs[REG_RDI];
    iovec piece{reinterpret_cast<void *>(registers->gregs[REG_RSI]),
                static_cast<size_t>(registers->gregs[REG_RDX])};
#elif defined(__aarch64__)
    auto &result = registers->regs[0];
    const auto fd = registers->regs[0];
    iovec piece{reinterpret_cast<void *>(registers->regs[1]), registers->regs[2]};
#endif
    long done = 0;
    if (use_fails(info->si_call_addr)) {
        done = -plan.error;
    } else {
        done = syscall(info->si_syscall == SYS_write ? SYS_writev : SYS_readv, fd, &piece, 1);
        done = done == -1 ? -errno : done;
    }
    result = static_cast<std::remove_reference_t<decltype(result)>>(done);
    errno = saved_errno;
}

// Makes the planned write or read trap (SIGSYS, through seccomp) where the C library's code makes
// it, its streams' too, out of any preloaded library's reach; a program started from here, whose C
// library lies elsewhere unless addresses are not randomised (then it refuses), is left untouched.
void trap_system_call()
{
#if defined(__x86_64__) || defined(__aarch64__)
    const long number = strcmp(plan.call, "write") == 0 ? SYS_write : SYS_read;
    dl_iterate_phdr(note_libc_range, nullptr);
    const char *refusal = nullptr;
    if (plan.libc_end == 0) {
        refusal = "the C library's code was not found";
    } else if ((personality(0xffffffff) & ADDR_NO_RANDOMIZE) != 0) {
        refusal = "addresses are not randomised, so a program started from here would trap too";
    }
    struct sigaction action {};
    action.sa_sigaction = on_trapped_call;
    // A handler of another signal that interrupts this one may write too.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
    const auto high = [](uintptr_t address) { return static_cast<uint32_t>(address >> 32); };
    const auto low = [](uintptr_t address) { return static_cast<uint32_t>(address); };
    const uintptr_t start = plan.libc_start;
    const uintptr_t end = plan.libc_end;
    // The address is compared in its two 32-bit halves, high first, so that the C library's code
    // may lie across a 4 GiB boundary, as address randomisation now and then places it.
    sock_filter filter[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCHITECTURE, 0, 13),
        /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 11),
        /* 4 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer) + 4),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, high(start), 3, 0),
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high(start), 0, 8),
        /* 7 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer)),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, low(start), 0, 6),
        /* 9 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer) + 4),
        /* 10 */ BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, high(end), 4, 0),
        /* 11 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high(end), 0, 2),
        /* 12 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer)),
        /* 13 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, low(end), 1, 0),
        /* 14 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        /* 15 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (refusal == nullptr && (sigaction(SIGSYS, &action, nullptr) == -1 ||
                               prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == -1 ||
                               prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == -1)) {
        refusal = strerror(errno);
    }
#else
    const char *refusal = "only x86-64 and arm64 are known";
#endif
    if (refusal != nullptr) {
        fprintf(stderr, "call_failure: cannot trap the C library's %s system calls: %s\n",
                plan.call, refusal);
        refuse_to_run();
    }
    plan.trapped = true;
}

// Whether this use of `call` must fail (see use_fails), `caller` being where the program or the C
// library called the asking wrapper from, since the default argument is evaluated there.
bool must_fail(const char *call, const void *caller = __builtin_return_address(0))
{
    if (!plan.loaded || plan.call == nullptr || strcmp(plan.call, call) != 0 || plan.trapped) {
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

template <typename Function> Function next_definition(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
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

// While the trap is set, SIGSYS stays its own, never blocked nor handled by another (as bash -i
// would), since the next trapped call would then end the process; `set` without it, in `kept`.
const sigset_t *set_keeping_trap(const sigset_t *set, sigset_t *kept)
{
    if (!plan.trapped || set == nullptr) {
        return set;
    }
    *kept = *set;
    (void)sigdelset(kept, SIGSYS);
    return kept;
}

using MallocFunction = void *(*)(size_t);
using CallocFunction = void *(*)(size_t, size_t);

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
    static MallocFunction next = nullptr;
    if (next == nullptr) {
        if (resolving_allocator) {
            return bootstrap_allocation(size);
        }
        resolving_allocator = true;
        next = next_definition<MallocFunction>("malloc");
        resolving_allocator = false;
    }
    if (must_fail_allocation("malloc", size)) {
        return nullptr;
    }
    return next(size);
}

void *calloc(size_t count, size_t size)
{
    static CallocFunction next = nullptr;
    if (next == nullptr) {
        if (resolving_allocator) {
            void *block = bootstrap_allocation(count * size);
            if (block != nullptr) {
                memset(block, 0, count * size);
            }
            return block;
        }
        resolving_allocator = true;
        next = next_definition<CallocFunction>("calloc");
        resolving_allocator = false;
    }
    if (must_fail_allocation("calloc", count * size)) {
        return nullptr;
    }
    return next(count, size);
}

int pipe(int fds[2])
{
    static auto next = next_definition<decltype(&::pipe)>("pipe");
    return must_fail("pipe") ? -1 : next(fds);
}

pid_t fork()
{
    static auto next = next_definition<decltype(&::fork)>("fork");
    return must_fail("fork") ? -1 : next();
}

pid_t waitpid(pid_t pid, int *status, int options)
{
    static auto next = next_definition<decltype(&::waitpid)>("waitpid");
    return must_fail("waitpid") ? -1 : next(pid, status, options);
}

int sigaction(int signal_number, const struct sigaction *action, struct sigaction *old_action)
{
    static auto next = next_definition<decltype(&::sigaction)>("sigaction");
    if (must_fail("sigaction")) {
        return -1;
    }
    if (!plan.trapped || action == nullptr) {
        return next(signal_number, action, old_action);
    }
    if (signal_number == SIGSYS) {
        errno = EINVAL;
        return -1;
    }
    struct sigaction kept = *action;
    (void)set_keeping_trap(&action->sa_mask, &kept.sa_mask);
    return next(signal_number, &kept, old_action);
}

// Only the calls that ignore a signal count, since the coverage build sets handlers with signal
// too.
sighandler_t signal(int signal_number, sighandler_t handler)
{
    static auto next = next_definition<decltype(&::signal)>("signal");
    if (plan.trapped && signal_number == SIGSYS) {
        errno = EINVAL;
        return SIG_ERR;
    }
    return handler == SIG_IGN && must_fail("signal") ? SIG_ERR : next(signal_number, handler);
}

int sigprocmask(int how, const sigset_t *set, sigset_t *old_set)
{
    static auto next = next_definition<decltype(&::sigprocmask)>("sigprocmask");
    sigset_t kept{};
    return next(how, set_keeping_trap(set, &kept), old_set);
}

int pthread_sigmask(int how, const sigset_t *set, sigset_t *old_set)
{
    static auto next = next_definition<decltype(&::pthread_sigmask)>("pthread_sigmask");
    sigset_t kept{};
    return next(how, set_keeping_trap(set, &kept), old_set);
}

int poll(pollfd *fds, nfds_t count, int timeout)
{
    static auto next = next_definition<decltype(&::poll)>("poll");
    return after_interruption(must_fail("poll") ? -1 : next(fds, count, timeout));
}

ssize_t read(int fd, void *buffer, size_t count)
{
    static auto next = next_definition<decltype(&::read)>("read");
    return after_interruption(must_fail("read") ? -1 : next(fd, buffer, count));
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static auto next = next_definition<decltype(&::write)>("write");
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
    static auto next = next_definition<decltype(&::close)>("close");
    return must_fail("close") ? -1 : next(fd);
}

int socket(int domain, int type, int protocol)
{
    static auto next = next_definition<decltype(&::socket)>("socket");
    return must_fail("socket") ? -1 : next(domain, type, protocol);
}

int setsockopt(int fd, int level, int name, const void *value, socklen_t length)
{
    static auto next = next_definition<decltype(&::setsockopt)>("setsockopt");
    return must_fail("setsockopt") ? -1 : next(fd, level, name, value, length);
}

int getsockname(int fd, sockaddr *address, socklen_t *length)
{
    static auto next = next_definition<decltype(&::getsockname)>("getsockname");
    return must_fail("getsockname") ? -1 : next(fd, address, length);
}

int listen(int fd, int backlog)
{
    static auto next = next_definition<decltype(&::listen)>("listen");
    return must_fail("listen") ? -1 : next(fd, backlog);
}

int accept(int fd, sockaddr *address, socklen_t *length)
{
    static auto next = next_definition<decltype(&::accept)>("accept");
    return must_fail("accept") ? -1 : next(fd, address, length);
}

FILE *fopen(const char *path, const char *mode)
{
    static auto next = next_definition<decltype(&::fopen)>("fopen");
    return must_fail("fopen") ? nullptr : next(path, mode);
}

int fclose(FILE *stream)
{
    static auto next = next_definition<decltype(&::fclose)>("fclose");
    return must_fail("fclose") ? EOF : next(stream);
}

int open(const char *path, int flags, ...)
{
    static auto next = next_definition<decltype(&::open)>("open");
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
    static auto next = next_definition<decltype(&::fstat)>("fstat");
    return must_fail("fstat") ? -1 : next(fd, status);
}

off_t lseek(int fd, off_t offset, int whence)
{
    static auto next = next_definition<decltype(&::lseek)>("lseek");
    return must_fail("lseek") ? -1 : next(fd, offset, whence);
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    static auto next = next_definition<decltype(&::fallocate)>("fallocate");
    return must_fail("fallocate") ? -1 : next(fd, mode, offset, length);
}

int ftruncate(int fd, off_t length)
{
    static auto next = next_definition<decltype(&::ftruncate)>("ftruncate");
    return must_fail("ftruncate") ? -1 : next(fd, length);
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    static auto next = next_definition<decltype(&::mmap)>("mmap");
    return must_fail("mmap") ? MAP_FAILED : next(address, length, protection, flags, fd, offset);
}

int madvise(void *address, size_t length, int advice)
{
    static auto next = next_definition<decltype(&::madvise)>("madvise");
    return must_fail("madvise") ? -1 : next(address, length, advice);
}

int msync(void *address, size_t length, int flags)
{
    static auto next = next_definition<decltype(&::msync)>("msync");
    return must_fail("msync") ? -1 : next(address, length, flags);
}

dirent *readdir(DIR *directory)
{
    static auto next = next_definition<decltype(&::readdir)>("readdir");
    return must_fail("readdir") ? nullptr : next(directory);
}

int closedir(DIR *directory)
{
    static auto next = next_definition<decltype(&::closedir)>("closedir");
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
    static auto next = next_definition<ssize_t (*)(int, void *, size_t, size_t)>("__read_chk");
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
