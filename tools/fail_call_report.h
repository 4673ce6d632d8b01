// The report that fail-call shares with its call-failure library: every process of the command
// notes in it that the library was loaded, that it could not set itself up (it has said why), the
// uses it made fail and the most uses of the call it saw, so that fail-call can tell a run in which
// the chosen use never came.
#pragma once

struct FailCallReport {
    long loaded;  // 1 once a process of the command has loaded the library
    long refused; // 1 once a process of the command ended because the library could not set up
    long failed;
    long most_seen;
};
