// A small file system of its own type (ext2, ext4) in an image file, mounted on a loop device and
// unmounted when it goes. Unlike a tmpfs it behaves as a disk does: it keeps the blocks that a
// failed call took, and ext2 cannot reserve blocks at all. Making it needs mkfs from e2fsprogs and
// the right to mount: where either is missing, `error()` says why, for GTEST_SKIP.
#pragma once

#include <sys/mount.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "process.h"

namespace support {

class LoopImage {
  public:
    LoopImage(const std::string &type, std::uintmax_t bytes)
    {
        const std::filesystem::path image = dir_ / "image";
        std::filesystem::create_directory(mount_point_);
        write_file(image, "");
        std::filesystem::resize_file(image, bytes);
        const std::string command = "mkfs." + type + " -q -F '" + image.string() +
                                    "' && mount -o loop '" + image.string() + "' '" +
                                    mount_point_.string() + "'";
        mounted_ = std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
        if (!mounted_) {
            error_ = "an " + type + " image cannot be made and mounted on a loop device";
        }
    }
    ~LoopImage()
    {
        if (mounted_) {
            umount2(mount_point_.c_str(), MNT_DETACH); // the loop device goes with the last use
        }
    }
    LoopImage(const LoopImage &) = delete;
    LoopImage &operator=(const LoopImage &) = delete;

    const std::string &error() const { return error_; }
    const std::filesystem::path &path() const { return mount_point_; }

  private:
    ScratchDir dir_; // the image and the mount point, removed once the file system is gone
    std::filesystem::path mount_point_ = dir_ / "mount";
    bool mounted_ = false;
    std::string error_;
};

} // namespace support
