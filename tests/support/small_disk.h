// A small file system of 512 KiB for a program's file, gone with the object, of a kind that shows
// how a disk without room fails: a tmpfs, which reserves blocks ahead and undoes a reservation that
// fails by itself; a ramfs, which has no size limit and no call to reserve blocks at all; an ext4
// image, which reserves block by block and keeps what a failed reservation took; an ext2 image,
// which cannot reserve; or the learner's FUSE file system with a block quota (quota-fs), which
// cannot reserve either and refuses data only when the kernel writes it back, as a network share
// with a quota does. Where one cannot be made, `error` says why, for skip_or_fail_in_ci.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "loop_image.h"
#include "process.h"

namespace support {

enum class DiskKind { tmpfs, ramfs, ext2, ext4, quota_fuse };

constexpr long SMALL_DISK_BYTES = 512 << 10;

// quota-fs mounted on `path` for as long as the object lives; the daemon ends when it is unmounted.
class QuotaFileSystem {
  public:
    explicit QuotaFileSystem(const std::filesystem::path &path) : path_(path)
    {
        RunOptions options;
        options.work_dir = path.parent_path();
        options.args = {path.string(), std::to_string(SMALL_DISK_BYTES)};
        daemon_.emplace(QUOTA_FS_PROGRAM, options);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!mounted()) {
            siginfo_t end{};
            if (waitid(P_PID, static_cast<id_t>(daemon_->pid()), &end,
                       WEXITED | WNOHANG | WNOWAIT) == 0 &&
                end.si_pid != 0) {
                error_ = "quota-fs cannot mount a FUSE file system: " +
                         daemon_->finish(std::chrono::seconds(1)).err;
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                error_ = "quota-fs did not mount its FUSE file system in time";
                return;
            }
            usleep(1000);
        }
        mounted_ = true;
    }
    ~QuotaFileSystem()
    {
        if (mounted_) {
            umount2(path_.c_str(), MNT_DETACH);
            daemon_->finish(std::chrono::seconds(5));
        }
    }
    QuotaFileSystem(const QuotaFileSystem &) = delete;
    QuotaFileSystem &operator=(const QuotaFileSystem &) = delete;

    const std::string &error() const { return error_; }

  private:
    // A mount point is mounted once it lies on another device than its folder.
    bool mounted() const
    {
        struct stat point {};
        struct stat parent {};
        return stat(path_.c_str(), &point) == 0 &&
               stat(path_.parent_path().c_str(), &parent) == 0 && point.st_dev != parent.st_dev;
    }

    std::filesystem::path path_;
    std::optional<BackgroundProcess> daemon_;
    bool mounted_ = false;
    std::string error_;
};

struct SmallDisk {
    std::optional<LoopImage> image;
    std::optional<QuotaFileSystem> fuse;
    std::filesystem::path path;
    std::string error; // why it could not be mounted
    SmallDisk(const ScratchDir &scratch, DiskKind kind) : path(scratch / "disk")
    {
        if (kind == DiskKind::ext2 || kind == DiskKind::ext4) {
            image.emplace(kind == DiskKind::ext2 ? "ext2" : "ext4", SMALL_DISK_BYTES);
            path = image->path();
            error = image->error();
            return;
        }
        std::filesystem::create_directory(path);
        if (kind == DiskKind::quota_fuse) {
            fuse.emplace(path);
            error = fuse->error();
            return;
        }
        const char *type = kind == DiskKind::tmpfs ? "tmpfs" : "ramfs";
        const char *size = kind == DiskKind::tmpfs ? "size=512k" : nullptr;
        if (::mount(type, path.c_str(), type, 0, size) == -1) {
            error = std::string(type) + " cannot be mounted: " + strerror(errno);
        }
    }
    ~SmallDisk()
    {
        if (!image && !fuse && error.empty()) {
            ::umount2(path.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
};

} // namespace support
