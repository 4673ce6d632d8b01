// The report of one program that fail-call's command runs: its call-failure library keeps it in a
// page of memory of its own, sealed so that it can be neither cut nor written through a file, and
// hands the page to fail-call over a socket as the program starts. A child made by fork goes on
// writing into its parent's page. From every page that it was handed, fail-call tells whether a use
// failed, or why none did.
#pragma once

#include <stddef.h>

struct FailCallReport {
    long loaded;  // 1 once the library has set itself up: the program's uses are counted
    long refused; // 1 once a process ended because the library could not set up (it said why)
    long failed;  // the uses made to fail
    long most_seen;
    long left_network; // 1 once a process moved to another network namespace, out of reach
};

// The report's socket has an abstract name, which holds across users and PID namespaces; the
// environment carries it without the leading zero byte.
constexpr size_t REPORT_NAME_MAX = 100;
