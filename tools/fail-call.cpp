// fail-call: runs a command whose own USE-th call of CALL fails, so that a learner sees the path a
// program takes when that call fails; the C library's own calls count only with --libc-too.
// Usage: fail-call [--errno NAME] [--times N] [--libc-too] CALL USE COMMAND [ARG...]; status 2 on a
// usage error, else the command's own.
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "preload.h"

static constexpr char USAGE[] =
    "Usage: fail-call [--errno NAME] [--times N] [--libc-too] CALL USE COMMAND [ARG...]\n";

// The variables of the call-failure library, cleared so that the run is what the command line says.
static constexpr const char *FAIL_VARIABLES[] = {"FAIL_CALL",
                                                 "FAIL_ERRNO",
                                                 "FAIL_AT",
                                                 "FAIL_TIMES",
                                                 "FAIL_SIZE",
                                                 "FAIL_SHORT",
                                                 "FAIL_RAISE_AFTER_EINTR",
                                                 "FAIL_PROGRAM_ONLY"};

// The text as a whole number of at least `least`; -1 when it is not one.
static long whole_number(const char *text, long least)
{
    char *end = nullptr;
    errno = 0;
    long number = strtol(text, &end, 10);
    return end == text || *end != '\0' || errno == ERANGE || number < least ? -1 : number;
}

int main(int argc, char **argv)
{
    const char *error_name = nullptr;
    const char *times = "1";
    bool libc_too = false;
    int next = 1;
    for (; next < argc && strncmp(argv[next], "--", 2) == 0; ++next) {
        if (strcmp(argv[next], "--help") == 0) {
            fputs(USAGE, stdout);
            return 0;
        }
        if (strcmp(argv[next], "--") == 0) {
            ++next;
            break;
        }
        if (strcmp(argv[next], "--libc-too") == 0) {
            libc_too = true;
            continue;
        }
        if (next + 1 == argc) {
            usage_error("fail-call: an option needs a value", USAGE);
        }
        if (strcmp(argv[next], "--errno") == 0) {
            error_name = argv[++next];
        } else if (strcmp(argv[next], "--times") == 0) {
            times = argv[++next];
            if (whole_number(times, 0) == -1) {
                usage_error("fail-call: --times takes a whole number, 0 for every use", USAGE);
            }
        } else {
            usage_error("fail-call: unknown option", USAGE);
        }
    }
    if (argc - next < 3) {
        usage_error("fail-call: a call, a use and a command are needed", USAGE);
    }
    const char *call = argv[next];
    const char *use = argv[next + 1];
    if (whole_number(use, 1) == -1) {
        usage_error("fail-call: USE counts from 1", USAGE);
    }
    if (error_name == nullptr) {
        error_name = strcmp(call, "malloc") == 0 || strcmp(call, "calloc") == 0 ? "ENOMEM" : "EIO";
    }

    for (const char *variable : FAIL_VARIABLES) {
        unsetenv(variable);
    }
    // The library itself tells which calls and errno names it knows.
    void *library = dlopen(library_path("fail-call", "libcall_failure.so"), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        fprintf(stderr, "fail-call: %s\n", dlerror());
        return 125;
    }
    auto errno_named =
        reinterpret_cast<int (*)(const char *)>(dlsym(library, "call_failure_errno"));
    if (call[0] == '_' || strcmp(call, "call_failure_errno") == 0 ||
        dlsym(library, call) == nullptr) {
        usage_error("fail-call: CALL is not one that fail-call can make fail", USAGE);
    }
    if (errno_named == nullptr || errno_named(error_name) == -1) {
        usage_error("fail-call: unknown errno name", USAGE);
    }
    dlclose(library);

    setenv("FAIL_CALL", call, 1);
    setenv("FAIL_ERRNO", error_name, 1);
    setenv("FAIL_AT", use, 1);
    setenv("FAIL_TIMES", times, 1);
    if (!libc_too) {
        setenv("FAIL_PROGRAM_ONLY", "1", 1);
    }
    run_with_library("fail-call", "libcall_failure.so", argv + next + 2);
}
