// quota-fs, the learner's file system with a quota: its blocks and what it refuses, its holes, what
// it frees, its mount in a user namespace and its end once unmounted. Its refusal at write-back is
// mapcopy's test (ReportsACopyThatTheDiskRefusesAtWriteBack).
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "run_checks.h"
#include "small_disk.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::expect_end;
using support::run_program;
using support::RunOptions;

RunOptions with_args(std::vector<std::string> args)
{
    RunOptions options;
    options.args = std::move(args);
    return options;
}

// The free blocks of the file system at `path`.
unsigned long free_blocks(const fs::path &path)
{
    struct statvfs status {};
    EXPECT_EQ(statvfs(path.c_str(), &status), 0) << strerror(errno);
    return status.f_bfree;
}

// Writes `size` bytes of 'q' into the file at `offset`, in one call; 0, or the errno of the write.
int write_at(const fs::path &path, off_t offset, size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd == -1) {
        return errno;
    }
    const std::string bytes(size, 'q');
    const ssize_t written = pwrite(fd, bytes.data(), size, offset);
    const int error = written == -1 ? errno : 0;
    close(fd);
    EXPECT_TRUE(written == -1 || static_cast<size_t>(written) == size) << written;
    return error;
}

// quota-fs holds data in blocks of 4 KiB up to its quota, here 128: a write that would take more
// is refused whole with ENOSPC, one into blocks it holds is not, a hole takes no room, and what is
// cut or removed is free again; it cannot reserve room ahead.
TEST(QuotaFs, RefusesDataPastItsQuotaAndFreesWhatIsCutOrRemoved)
{
    const support::ScratchDir scratch;
    const support::SmallDisk disk(scratch, support::DiskKind::quota_fuse);
    if (!disk.error.empty()) {
        support::skip_or_fail_in_ci(disk.error);
        return;
    }
    constexpr size_t BLOCK = 4096;
    struct statvfs status {};
    ASSERT_EQ(statvfs(disk.path.c_str(), &status), 0);
    EXPECT_EQ(status.f_bsize, BLOCK);
    EXPECT_EQ(status.f_blocks, 128u);
    EXPECT_EQ(status.f_namemax, 255u);
    const fs::path a = disk.path / "a";
    const fs::path b = disk.path / "b";
    struct Step {
        const char *what;
        fs::path file;
        off_t offset;
        size_t size;
        int error;
        unsigned long free_after;
    };
    const Step steps[] = {
        {"100 blocks", a, 0, 100 * BLOCK, 0, 28},
        {"29 blocks in one write, one too many", b, 0, 29 * BLOCK, ENOSPC, 28},
        {"the 28 left", b, 0, 28 * BLOCK, 0, 0},
        {"a byte in a block that is held", a, 5, 1, 0, 0},
        {"a byte in a new block", b, 28 * BLOCK, 1, ENOSPC, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(write_at(step.file, step.offset, step.size), step.error);
        EXPECT_EQ(free_blocks(disk.path), step.free_after);
    }
    EXPECT_EQ(fs::file_size(b), 28 * BLOCK);

    // Cut to one byte, then grown again: the rest reads as zeros and takes no room.
    fs::resize_file(a, 1);
    EXPECT_EQ(free_blocks(disk.path), 99u);
    fs::resize_file(a, 3 * BLOCK);
    EXPECT_EQ(support::read_file(a), "q" + std::string(3 * BLOCK - 1, '\0'));
    struct stat file {};
    ASSERT_EQ(stat(a.c_str(), &file), 0);
    EXPECT_EQ(file.st_blocks, static_cast<blkcnt_t>(BLOCK / 512));
    EXPECT_EQ(free_blocks(disk.path), 99u);

    // Its blocks are free once the kernel lets the file go, a moment after its last close.
    fs::remove(b);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (free_blocks(disk.path) != 127u && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(free_blocks(disk.path), 127u);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(disk.path)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"a"});

    const int fd = open(a.c_str(), O_RDWR);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(fallocate(fd, 0, 0, BLOCK), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    close(fd);
}

// quota-fs mounts in a user and mount namespace of its own, without the real root's rights, and
// ends with status 0 once unmounted, by umount or by a signal that asks it to stop.
TEST(QuotaFs, MountsInAUserNamespaceAndEndsOnceUnmounted)
{
    const std::string unshare = support::find_on_path("unshare");
    if (unshare.empty() || run_program(unshare, with_args({"-rm", "true"})).status != 0) {
        support::skip_or_fail_in_ci("unshare -rm is refused here: no user namespace");
        return;
    }
    // Each mount is awaited until the folder lies on a device of its own, and its end tells so.
    const std::string script = R"sh(
        on_its_own() { [ "$(stat -c %d disk)" != "$(stat -c %d .)" ]; }
        mount_disk() {
            "$QUOTA_FS" disk 8192 &
            for _ in $(seq 1000); do on_its_own && break; sleep 0.01; done
        }
        mkdir disk
        mount_disk
        echo x >disk/f; cat disk/f
        head -c 9000 /dev/zero 2>/dev/null >disk/g; echo "head $?"
        umount disk; wait $!; echo "umount: $?"
        mount_disk
        kill -TERM $!; wait $!; echo "TERM: $?"
        on_its_own || echo unmounted
    )sh";
    RunOptions options = with_args({"-rm", "/bin/sh", "-c", script});
    options.env = {{"QUOTA_FS", support::program_path("quota-fs")}};
    expect_end(run_program(unshare, options), "x\nhead 1\numount: 0\nTERM: 0\nunmounted\n", 0);
}

} // namespace
