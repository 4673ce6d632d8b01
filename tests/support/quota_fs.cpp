// A file system in memory with a block quota, for the tests: a write that would take more 4 KiB
// blocks than the quota holds fails with ENOSPC, whether a write call or the kernel's write-back of
// a shared mapping's pages sends it. Like many network file systems it cannot reserve blocks (no
// fallocate). Usage: quota_fs MOUNT_POINT QUOTA_BYTES; it runs in the foreground until unmounted.
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr off_t BLOCK = 4096;

struct File {
    std::string bytes;
    std::set<off_t> blocks; // the blocks that hold written data; the rest of the length is a hole
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// One folder of files, named by their paths ("/name"); the daemon runs single-threaded.
std::map<std::string, File> files;
size_t quota_blocks = 0;
size_t used_blocks = 0;

File *find(const char *path)
{
    auto found = files.find(path);
    return found == files.end() ? nullptr : &found->second;
}

void drop_blocks_from(File &file, off_t first)
{
    auto from = file.blocks.lower_bound(first);
    used_blocks -= static_cast<size_t>(std::distance(from, file.blocks.end()));
    file.blocks.erase(from, file.blocks.end());
}

int get_attributes(const char *path, struct stat *status, fuse_file_info *)
{
    *status = {};
    if (strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    const File *file = find(path);
    if (file == nullptr) {
        return -ENOENT;
    }
    status->st_mode = S_IFREG | file->mode;
    status->st_nlink = 1;
    status->st_uid = file->owner;
    status->st_gid = file->group;
    status->st_size = static_cast<off_t>(file->bytes.size());
    status->st_blocks = static_cast<blkcnt_t>(file->blocks.size()) * (BLOCK / 512);
    return 0;
}

int read_folder(const char *, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
                fuse_readdir_flags)
{
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    for (const auto &[path, file] : files) {
        fill(buffer, path.c_str() + 1, nullptr, 0, fuse_fill_dir_flags{});
    }
    return 0;
}

int create_file(const char *path, mode_t mode, fuse_file_info *)
{
    File &file = files[path];
    file.mode = mode & 07777;
    file.owner = fuse_get_context()->uid;
    file.group = fuse_get_context()->gid;
    return 0;
}

int open_file(const char *path, fuse_file_info *)
{
    return find(path) == nullptr ? -ENOENT : 0;
}

int read_file(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *)
{
    const File *file = find(path);
    if (file == nullptr) {
        return -ENOENT;
    }
    if (offset >= static_cast<off_t>(file->bytes.size())) {
        return 0;
    }
    const size_t count = std::min(size, file->bytes.size() - static_cast<size_t>(offset));
    memcpy(buffer, file->bytes.data() + offset, count);
    return static_cast<int>(count);
}

// The whole write is refused when its new blocks would pass the quota, as a disk without room
// refuses a page that the kernel writes back.
int write_file(const char *path, const char *buffer, size_t size, off_t offset, fuse_file_info *)
{
    File *file = find(path);
    if (file == nullptr) {
        return -ENOENT;
    }
    if (size == 0) {
        return 0;
    }
    const off_t end = offset + static_cast<off_t>(size);
    std::vector<off_t> fresh;
    for (off_t block = offset / BLOCK; block <= (end - 1) / BLOCK; ++block) {
        if (file->blocks.count(block) == 0) {
            fresh.push_back(block);
        }
    }
    if (used_blocks + fresh.size() > quota_blocks) {
        return -ENOSPC;
    }
    file->blocks.insert(fresh.begin(), fresh.end());
    used_blocks += fresh.size();
    if (static_cast<off_t>(file->bytes.size()) < end) {
        file->bytes.resize(static_cast<size_t>(end));
    }
    memcpy(file->bytes.data() + offset, buffer, size);
    return static_cast<int>(size);
}

int truncate_file(const char *path, off_t length, fuse_file_info *)
{
    File *file = find(path);
    if (file == nullptr) {
        return -ENOENT;
    }
    file->bytes.resize(static_cast<size_t>(length));
    drop_blocks_from(*file, (length + BLOCK - 1) / BLOCK);
    return 0;
}

int remove_file(const char *path)
{
    File *file = find(path);
    if (file == nullptr) {
        return -ENOENT;
    }
    drop_blocks_from(*file, 0);
    files.erase(path);
    return 0;
}

int change_mode(const char *path, mode_t mode, fuse_file_info *)
{
    File *file = find(path);
    if (file == nullptr) {
        return -ENOENT;
    }
    file->mode = mode & 07777;
    return 0;
}

int change_times(const char *path, const struct timespec[2], fuse_file_info *)
{
    return find(path) == nullptr ? -ENOENT : 0;
}

int file_system_status(const char *, struct statvfs *status)
{
    *status = {};
    status->f_bsize = BLOCK;
    status->f_frsize = BLOCK;
    status->f_blocks = quota_blocks;
    status->f_bfree = quota_blocks - used_blocks;
    status->f_bavail = quota_blocks - used_blocks;
    status->f_namemax = 255;
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        fprintf(stderr, "Usage: %s <mount point> <quota in bytes>\n", argv[0]);
        return 2;
    }
    quota_blocks = strtoull(argv[2], nullptr, 10) / BLOCK;

    fuse_operations operations{};
    operations.getattr = get_attributes;
    operations.readdir = read_folder;
    operations.create = create_file;
    operations.open = open_file;
    operations.read = read_file;
    operations.write = write_file;
    operations.truncate = truncate_file;
    operations.unlink = remove_file;
    operations.chmod = change_mode;
    operations.utimens = change_times;
    operations.statfs = file_system_status;

    // In the foreground and single-threaded, so that the test that started it can wait for it.
    std::vector<std::string> arguments = {argv[0], "-f", "-s", "-o", "fsname=quota_fs", argv[1]};
    std::vector<char *> pointers;
    for (std::string &argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    return fuse_main(static_cast<int>(arguments.size()), pointers.data(), &operations, nullptr);
}
