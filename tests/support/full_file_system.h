// A folder on a small file system of its own that has no room left, so that a program's writes
// there fail as they do on a full disk. Mounting needs privileges that a test may lack: then
// `full()` is false and `reason()` says why, for skip_or_fail_in_ci.
#pragma once

#include <sys/mount.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"

namespace support {

class FullFileSystem {
  public:
    FullFileSystem()
    {
        if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=4k") == -1) {
            reason_ = std::string("cannot mount a tmpfs: ") + strerror(errno);
            return;
        }
        mounted_ = true;
        // One file takes all the room; creating another still works, writing to it does not.
        int fd = open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        char block[4096] = {};
        ssize_t written = 0;
        while (fd != -1 && (written = write(fd, block, sizeof block)) > 0) {
        }
        full_ = fd != -1 && written == -1 && errno == ENOSPC;
        if (!full_) {
            reason_ = "cannot fill the tmpfs";
        }
        if (fd != -1) {
            close(fd);
        }
    }
    ~FullFileSystem()
    {
        if (mounted_) {
            umount2(dir_.path().c_str(), MNT_DETACH);
        }
    }
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    bool full() const { return full_; }
    const std::string &reason() const { return reason_; }
    const std::filesystem::path &path() const { return dir_.path(); }

  private:
    ScratchDir dir_; // the mount point, removed once the file system is gone
    bool mounted_ = false;
    bool full_ = false;
    std::string reason_;
};

// Runs `program` under a clock fixed at `seconds` in a folder of a full file system, and checks its
// end as expect_end does; the test is skipped where no such file system can be made.
inline void expect_end_on_full_file_system(std::string_view program, long seconds,
                                           const std::string &out, int status)
{
    FullFileSystem full;
    if (!full.full()) {
        skip_or_fail_in_ci(full.reason());
        return;
    }
    expect_end(run_program(program, clocked_run_in(full.path(), seconds)), out, status);
}

} // namespace support
