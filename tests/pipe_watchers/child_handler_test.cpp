// The SIGCHLD handler of the pipe watchers, called in this process as the signal would call it.
#include <sys/wait.h>

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "watcher.h"

namespace {

// Forks a child that ends at once and returns when it has ended, unreaped.
pid_t ended_child()
{
    pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    return pid;
}

// The handler must leave errno as it was (child_handler says why), although its last waitpid fails
// with ECHILD.
TEST(ChildHandler, ReapsEveryEndedChildAndLeavesErrnoAlone)
{
    pid_t first = ended_child();
    pid_t second = ended_child();
    errno = EINTR;
    child_handler(SIGCHLD);
    EXPECT_EQ(errno, EINTR);
    for (pid_t pid : {first, second}) {
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "not reaped";
        EXPECT_EQ(errno, ECHILD);
    }

    errno = EINTR;
    child_handler(SIGCHLD);
    EXPECT_EQ(errno, EINTR) << "with no child left at all";
}

// A child still running stops the reaping without being waited for.
TEST(ChildHandler, ReturnsAtOnceWhileAChildIsStillRunning)
{
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(gate[1]);
        char byte;
        // The parent's close ends the read with 0; anything else is a child that did not wait.
        _exit(read(gate[0], &byte, 1) == 0 ? 0 : 1);
    }
    child_handler(SIGCHLD);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the running child was not left alone";
    close(gate[1]);
    EXPECT_EQ(waitpid(pid, nullptr, 0), pid);
    close(gate[0]);
}

} // namespace
