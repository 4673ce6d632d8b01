// A FIFO of one page for a program's standard output, filled by the test but for a given room and
// read only when the test says: a writer that needs more than the room waits inside its write.
#pragma once

#include <sys/stat.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "process.h"

namespace support {

class HeldBackOutput {
  public:
    HeldBackOutput(const ScratchDir &dir, size_t room) : path_(dir / "out")
    {
        if (mkfifo(path_.c_str(), 0600) == -1) {
            return;
        }
        fd_ = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ == -1 || writer == -1 || fcntl(fd_, F_SETPIPE_SZ, PAGE) != PAGE) {
            return;
        }
        filler_.assign(PAGE - room, '.');
        ready_ =
            write(writer, filler_.data(), filler_.size()) == static_cast<ssize_t>(filler_.size());
        close(writer);
    }
    ~HeldBackOutput()
    {
        if (fd_ != -1) {
            close(fd_);
        }
    }
    HeldBackOutput(const HeldBackOutput &) = delete;
    HeldBackOutput &operator=(const HeldBackOutput &) = delete;

    bool ready() const { return ready_; }
    const std::filesystem::path &path() const { return path_; }

    // Everything the program and its children wrote after the filler, read up to the end of the
    // stream, to ten seconds without a byte, or to a text that ends with `last`, when given; a
    // missing filler shows as a fault.
    std::string drain(std::string_view last = {})
    {
        std::string text;
        pollfd entry{fd_, POLLIN, 0};
        while (poll(&entry, 1, 10'000) == 1) {
            char buffer[PAGE];
            ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
            if (!last.empty() && text.size() >= filler_.size() + last.size() &&
                text.ends_with(last)) {
                break;
            }
        }
        if (!text.starts_with(filler_)) {
            return "the filler is missing: " + text;
        }
        return text.substr(filler_.size());
    }

  private:
    static constexpr int PAGE = 4096;
    std::filesystem::path path_;
    int fd_ = -1;
    std::string filler_;
    bool ready_ = false;
};

} // namespace support
