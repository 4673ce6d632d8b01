// What /proc says about the children of a process: for tests that a program reaps its children, or
// leaves none behind.
#pragma once

#include <sys/types.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace support {

// The state letters ('S', 'Z', ...) of the processes whose parent is `parent`, zombies included.
inline std::string child_states(pid_t parent)
{
    std::string states;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        // pid (name) state ppid ...: the name may hold anything, so read after its last ')'.
        std::istringstream fields(line.substr(line.rfind(')') + 1));
        char state = '?';
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) {
            states += state;
        }
    }
    return states;
}

// Waits up to `limit` for `parent` to have no child left, not even a zombie; returns the states of
// those still there.
inline std::string children_left(pid_t parent, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string states = child_states(parent);
    while (!states.empty() && std::chrono::steady_clock::now() < deadline) {
        usleep(10'000);
        states = child_states(parent);
    }
    return states;
}

} // namespace support
