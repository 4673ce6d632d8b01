// quota-fs, a learner's tool: a file system in memory, one folder of files, with a quota of 4 KiB
// blocks. A write that would take more blocks than the quota holds fails with ENOSPC, whether a
// write call sends it or the kernel's write-back of a shared mapping's pages, and like many network
// file systems it cannot reserve blocks ahead (no fallocate): so a copy through a mapping onto it
// learns of a full disk only when the pages are written back, as mapcopy's msync shows. It speaks
// the kernel's FUSE protocol on /dev/fuse itself, one request at a time.
// Usage: quota-fs MOUNT_POINT QUOTA_BYTES; it runs in the foreground until the file system is
// unmounted (umount MOUNT_POINT), or until SIGINT, SIGTERM or SIGHUP, which unmount it. It needs
// root, or a user and mount namespace of its own (unshare -rm). Status 0 once unmounted, 1 when it
// cannot mount or serve, 2 on a usage error.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <linux/fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

static constexpr char USAGE[] = "Usage: quota-fs MOUNT_POINT QUOTA_BYTES\n";

static constexpr uint64_t BLOCK = 4096;
static constexpr uint32_t NAME_MAX_LENGTH = 255;
// The largest write that the kernel sends, as many pages as it takes in one request: the write-back
// of a mapping comes in as few pieces as it can. A request is read whole, with room for its header.
static constexpr uint32_t MAX_PAGES = 256;
static constexpr uint32_t MAX_WRITE = MAX_PAGES * 4096;
static constexpr size_t REQUEST_BUFFER = MAX_WRITE + 4096;

// A file, or the one folder at the root. Its data lies in the blocks that were written; the rest
// of its length is a hole, which reads as zeros and takes no room.
struct Node {
    bool folder = false;
    uint32_t mode = 0; // the permission bits
    uint32_t owner = 0;
    uint32_t group = 0;
    uint64_t size = 0;
    std::map<uint64_t, std::vector<char>> blocks; // by block number, each BLOCK bytes
    timespec accessed{};
    timespec modified{};
    timespec changed{};
    uint64_t lookups = 0; // the kernel's references, which it gives back by FORGET
    bool linked = true;   // still named in the folder
};

struct FileSystem {
    std::map<uint64_t, Node> nodes; // by node ID, the root's FUSE_ROOT_ID
    std::map<std::string, uint64_t> names;
    uint64_t next_id = FUSE_ROOT_ID + 1;
    uint64_t quota_blocks = 0;
    uint64_t used_blocks = 0;
};

// A request as the kernel sent it: its header, then its arguments.
struct Request {
    fuse_in_header header;
    const char *arguments;
    size_t length; // of the arguments
};

static volatile sig_atomic_t stop_asked = 0;

static void ask_to_stop(int)
{
    stop_asked = 1;
}

static timespec now()
{
    timespec time{};
    clock_gettime(CLOCK_REALTIME, &time);
    return time;
}

static void reply(int device, const Request &request, int error, const void *data = nullptr,
                  size_t size = 0)
{
    fuse_out_header header{};
    header.len = static_cast<uint32_t>(sizeof header + (error == 0 ? size : 0));
    header.error = -error;
    header.unique = request.header.unique;
    iovec parts[] = {{&header, sizeof header}, {const_cast<void *>(data), size}};
    // ENOENT: the request was interrupted meanwhile, and the kernel wants no answer any more.
    [[maybe_unused]] ssize_t written = writev(device, parts, error == 0 && size > 0 ? 2 : 1);
}

// The request's arguments as a record of type T; false when they are too short to hold one.
template <typename T> static bool arguments_of(const Request &request, T &record)
{
    if (request.length < sizeof record) {
        return false;
    }
    memcpy(&record, request.arguments, sizeof record);
    return true;
}

// The name that ends the arguments at `offset`, NUL-terminated; empty when there is none.
static std::string name_at(const Request &request, size_t offset)
{
    if (offset >= request.length) {
        return "";
    }
    const char *name = request.arguments + offset;
    return std::string(name, strnlen(name, request.length - offset));
}

static fuse_attr attributes_of(uint64_t id, const Node &node)
{
    fuse_attr attr{};
    attr.ino = id;
    attr.size = node.size;
    attr.blocks = node.blocks.size() * (BLOCK / 512);
    attr.atime = static_cast<uint64_t>(node.accessed.tv_sec);
    attr.atimensec = static_cast<uint32_t>(node.accessed.tv_nsec);
    attr.mtime = static_cast<uint64_t>(node.modified.tv_sec);
    attr.mtimensec = static_cast<uint32_t>(node.modified.tv_nsec);
    attr.ctime = static_cast<uint64_t>(node.changed.tv_sec);
    attr.ctimensec = static_cast<uint32_t>(node.changed.tv_nsec);
    attr.mode = (node.folder ? S_IFDIR : S_IFREG) | node.mode;
    attr.nlink = node.folder ? 2 : (node.linked ? 1 : 0);
    attr.uid = node.owner;
    attr.gid = node.group;
    attr.blksize = BLOCK;
    return attr;
}

// Names and attributes are never kept by the kernel beyond the call that asked for them, so that
// what it shows is always this file system's own.
static void reply_entry(int device, const Request &request, uint64_t id, Node &node)
{
    node.lookups += 1;
    fuse_entry_out entry{};
    entry.nodeid = id;
    entry.attr = attributes_of(id, node);
    reply(device, request, 0, &entry, sizeof entry);
}

static void reply_attributes(int device, const Request &request, uint64_t id, const Node &node)
{
    fuse_attr_out out{};
    out.attr = attributes_of(id, node);
    reply(device, request, 0, &out, sizeof out);
}

static Node *find(FileSystem &fs, uint64_t id)
{
    auto found = fs.nodes.find(id);
    return found == fs.nodes.end() ? nullptr : &found->second;
}

// Drops the blocks from block number `first` on.
static void drop_blocks_from(FileSystem &fs, Node &node, uint64_t first)
{
    auto from = node.blocks.lower_bound(first);
    fs.used_blocks -= static_cast<uint64_t>(std::distance(from, node.blocks.end()));
    node.blocks.erase(from, node.blocks.end());
}

// A node that is named nowhere and that the kernel no longer holds is gone, its blocks freed.
static void forget(FileSystem &fs, uint64_t id, uint64_t count)
{
    Node *node = find(fs, id);
    if (node == nullptr || node->folder) {
        return;
    }
    node->lookups -= std::min(count, node->lookups);
    if (node->lookups == 0 && !node->linked) {
        drop_blocks_from(fs, *node, 0);
        fs.nodes.erase(id);
    }
}

static void set_length(FileSystem &fs, Node &node, uint64_t size)
{
    if (size < node.size) {
        drop_blocks_from(fs, node, (size + BLOCK - 1) / BLOCK);
        // A later extension reads zeros where the cut block held data.
        auto last = node.blocks.find(size / BLOCK);
        if (last != node.blocks.end()) {
            std::fill(last->second.begin() + static_cast<long>(size % BLOCK), last->second.end(),
                      0);
        }
    }
    node.size = size;
    node.modified = node.changed = now();
}

static void look_up(FileSystem &fs, int device, const Request &request)
{
    auto named = fs.names.find(name_at(request, 0));
    if (request.header.nodeid != FUSE_ROOT_ID || named == fs.names.end()) {
        reply(device, request, ENOENT);
        return;
    }
    reply_entry(device, request, named->second, fs.nodes[named->second]);
}

static void set_attributes(FileSystem &fs, int device, const Request &request)
{
    fuse_setattr_in in{};
    Node *node = find(fs, request.header.nodeid);
    if (node == nullptr || !arguments_of(request, in)) {
        reply(device, request, node == nullptr ? ENOENT : EINVAL);
        return;
    }
    if ((in.valid & FATTR_SIZE) != 0) {
        if (node->folder) {
            reply(device, request, EISDIR);
            return;
        }
        set_length(fs, *node, in.size);
    }
    if ((in.valid & FATTR_MODE) != 0) {
        node->mode = in.mode & 07777;
    }
    if ((in.valid & FATTR_UID) != 0) {
        node->owner = in.uid;
    }
    if ((in.valid & FATTR_GID) != 0) {
        node->group = in.gid;
    }
    if ((in.valid & FATTR_ATIME_NOW) != 0) {
        node->accessed = now();
    } else if ((in.valid & FATTR_ATIME) != 0) {
        node->accessed = {static_cast<time_t>(in.atime), static_cast<long>(in.atimensec)};
    }
    if ((in.valid & FATTR_MTIME_NOW) != 0) {
        node->modified = now();
    } else if ((in.valid & FATTR_MTIME) != 0) {
        node->modified = {static_cast<time_t>(in.mtime), static_cast<long>(in.mtimensec)};
    }
    node->changed = now();
    reply_attributes(device, request, request.header.nodeid, *node);
}

static void create(FileSystem &fs, int device, const Request &request)
{
    fuse_create_in in{};
    const std::string name = name_at(request, sizeof in);
    if (!arguments_of(request, in) || name.empty()) {
        reply(device, request, EINVAL);
        return;
    }
    if (request.header.nodeid != FUSE_ROOT_ID) {
        reply(device, request, ENOENT);
        return;
    }
    if (name.size() > NAME_MAX_LENGTH) {
        reply(device, request, ENAMETOOLONG);
        return;
    }
    if (fs.names.count(name) != 0) {
        reply(device, request, EEXIST);
        return;
    }
    const uint64_t id = fs.next_id++;
    Node &node = fs.nodes[id];
    node.mode = in.mode & 07777;
    node.owner = request.header.uid;
    node.group = request.header.gid;
    node.accessed = node.modified = node.changed = now();
    fs.names[name] = id;
    node.lookups += 1;
    struct {
        fuse_entry_out entry;
        fuse_open_out open;
    } out{};
    out.entry.nodeid = id;
    out.entry.attr = attributes_of(id, node);
    reply(device, request, 0, &out, sizeof out);
}

static void remove_name(FileSystem &fs, int device, const Request &request)
{
    auto named = fs.names.find(name_at(request, 0));
    if (request.header.nodeid != FUSE_ROOT_ID || named == fs.names.end()) {
        reply(device, request, ENOENT);
        return;
    }
    const uint64_t id = named->second;
    fs.names.erase(named);
    Node &node = fs.nodes[id];
    node.linked = false;
    node.changed = now();
    // Its blocks stay taken while the kernel holds it, as a disk keeps an open file's.
    forget(fs, id, 0);
    reply(device, request, 0);
}

static void read_file(FileSystem &fs, int device, const Request &request)
{
    fuse_read_in in{};
    Node *node = find(fs, request.header.nodeid);
    if (node == nullptr || !arguments_of(request, in)) {
        reply(device, request, node == nullptr ? ENOENT : EINVAL);
        return;
    }
    const uint64_t end = std::min(node->size, in.offset + std::min<uint64_t>(in.size, MAX_WRITE));
    std::vector<char> data(end > in.offset ? end - in.offset : 0, 0);
    for (uint64_t at = in.offset; at < end;) {
        const uint64_t block = at / BLOCK;
        const uint64_t count = std::min(end - at, BLOCK - at % BLOCK);
        auto written = node->blocks.find(block);
        if (written != node->blocks.end()) {
            memcpy(data.data() + (at - in.offset), written->second.data() + at % BLOCK, count);
        }
        at += count;
    }
    node->accessed = now();
    reply(device, request, 0, data.data(), data.size());
}

// The whole write is refused when its new blocks would pass the quota, as a disk without room
// refuses a page that the kernel writes back.
static void write_file(FileSystem &fs, int device, const Request &request)
{
    fuse_write_in in{};
    Node *node = find(fs, request.header.nodeid);
    if (node == nullptr || !arguments_of(request, in) || request.length - sizeof in < in.size) {
        reply(device, request, node == nullptr ? ENOENT : EINVAL);
        return;
    }
    const char *data = request.arguments + sizeof in;
    const uint64_t end = in.offset + in.size;
    uint64_t fresh = 0;
    for (uint64_t block = in.offset / BLOCK; in.size > 0 && block <= (end - 1) / BLOCK; ++block) {
        fresh += node->blocks.count(block) == 0 ? 1 : 0;
    }
    if (fs.used_blocks + fresh > fs.quota_blocks) {
        reply(device, request, ENOSPC);
        return;
    }
    for (uint64_t at = in.offset; at < end;) {
        const uint64_t count = std::min(end - at, BLOCK - at % BLOCK);
        std::vector<char> &block = node->blocks[at / BLOCK];
        if (block.empty()) {
            block.assign(BLOCK, 0);
            fs.used_blocks += 1;
        }
        memcpy(block.data() + at % BLOCK, data + (at - in.offset), count);
        at += count;
    }
    node->size = std::max(node->size, end);
    node->modified = node->changed = now();
    fuse_write_out out{};
    out.size = in.size;
    reply(device, request, 0, &out, sizeof out);
}

static void read_folder(FileSystem &fs, int device, const Request &request)
{
    fuse_read_in in{};
    if (request.header.nodeid != FUSE_ROOT_ID || !arguments_of(request, in)) {
        reply(device, request, request.header.nodeid != FUSE_ROOT_ID ? ENOTDIR : EINVAL);
        return;
    }
    struct Entry {
        std::string name;
        uint64_t id;
        uint32_t type;
    };
    std::vector<Entry> entries = {{".", FUSE_ROOT_ID, DT_DIR}, {"..", FUSE_ROOT_ID, DT_DIR}};
    for (const auto &[name, id] : fs.names) {
        entries.push_back({name, id, DT_REG});
    }
    // Each entry's offset is the place of the next, from which a further read goes on.
    std::vector<char> out;
    for (uint64_t index = in.offset; index < entries.size(); ++index) {
        const Entry &entry = entries[index];
        fuse_dirent head{};
        head.ino = entry.id;
        head.off = index + 1;
        head.namelen = static_cast<uint32_t>(entry.name.size());
        head.type = entry.type;
        const size_t size = FUSE_DIRENT_SIZE(&head);
        if (out.size() + size > in.size) {
            break;
        }
        const size_t at = out.size();
        out.resize(at + size, 0);
        memcpy(out.data() + at, &head, FUSE_NAME_OFFSET);
        memcpy(out.data() + at + FUSE_NAME_OFFSET, entry.name.data(), entry.name.size());
    }
    reply(device, request, 0, out.data(), out.size());
}

static void report_space(const FileSystem &fs, int device, const Request &request)
{
    fuse_statfs_out out{};
    out.st.blocks = fs.quota_blocks;
    out.st.bfree = fs.quota_blocks - std::min(fs.used_blocks, fs.quota_blocks);
    out.st.bavail = out.st.bfree;
    out.st.bsize = BLOCK;
    out.st.frsize = BLOCK;
    out.st.namelen = NAME_MAX_LENGTH;
    reply(device, request, 0, &out, sizeof out);
}

static void start(int device, const Request &request)
{
    fuse_init_in in{};
    // The kernel's first request is at least the fields of its oldest form.
    memcpy(&in, request.arguments, std::min(request.length, sizeof in));
    fuse_init_out out{};
    out.major = FUSE_KERNEL_VERSION;
    out.minor = FUSE_KERNEL_MINOR_VERSION;
    out.max_readahead = in.max_readahead;
    out.flags = in.flags & (FUSE_BIG_WRITES | FUSE_MAX_PAGES);
    out.max_write = MAX_WRITE;
    out.max_pages = MAX_PAGES;
    out.time_gran = 1;
    // A kernel older than the record's fields reads only those it knows.
    const size_t size = in.major == 7 && in.minor < 23 ? FUSE_COMPAT_22_INIT_OUT_SIZE : sizeof out;
    reply(device, request, 0, &out, size);
}

// Serves one request; those named no reply (FORGET) get none, and what this file system does not
// do (folders, links, renames, reserving blocks) is answered ENOSYS, which the kernel tells the
// caller (fallocate's as EOPNOTSUPP).
static void serve(FileSystem &fs, int device, const Request &request)
{
    const uint64_t id = request.header.nodeid;
    switch (request.header.opcode) {
    case FUSE_INIT:
        start(device, request);
        break;
    case FUSE_LOOKUP:
        look_up(fs, device, request);
        break;
    case FUSE_FORGET: {
        fuse_forget_in in{};
        if (arguments_of(request, in)) {
            forget(fs, id, in.nlookup);
        }
        break;
    }
    case FUSE_BATCH_FORGET: {
        fuse_batch_forget_in in{};
        if (arguments_of(request, in)) {
            for (size_t i = 0;
                 i < in.count && sizeof in + (i + 1) * sizeof(fuse_forget_one) <= request.length;
                 ++i) {
                fuse_forget_one one{};
                memcpy(&one, request.arguments + sizeof in + i * sizeof one, sizeof one);
                forget(fs, one.nodeid, one.nlookup);
            }
        }
        break;
    }
    case FUSE_GETATTR: {
        Node *node = find(fs, id);
        if (node == nullptr) {
            reply(device, request, ENOENT);
        } else {
            reply_attributes(device, request, id, *node);
        }
        break;
    }
    case FUSE_SETATTR:
        set_attributes(fs, device, request);
        break;
    case FUSE_CREATE:
        create(fs, device, request);
        break;
    case FUSE_UNLINK:
        remove_name(fs, device, request);
        break;
    case FUSE_OPEN:
    case FUSE_OPENDIR: {
        Node *node = find(fs, id);
        fuse_open_out out{};
        if (node == nullptr) {
            reply(device, request, ENOENT);
        } else if (node->folder != (request.header.opcode == FUSE_OPENDIR)) {
            reply(device, request, node->folder ? EISDIR : ENOTDIR);
        } else {
            reply(device, request, 0, &out, sizeof out);
        }
        break;
    }
    case FUSE_READ:
        read_file(fs, device, request);
        break;
    case FUSE_WRITE:
        write_file(fs, device, request);
        break;
    case FUSE_READDIR:
        read_folder(fs, device, request);
        break;
    case FUSE_STATFS:
        report_space(fs, device, request);
        break;
    // The data lives here already: there is nothing to flush or sync.
    case FUSE_FLUSH:
    case FUSE_FSYNC:
    case FUSE_FSYNCDIR:
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
    case FUSE_DESTROY:
        reply(device, request, 0);
        break;
    // Each request is answered before the next is read, so that there is none to interrupt.
    case FUSE_INTERRUPT:
        break;
    default:
        reply(device, request, ENOSYS);
        break;
    }
}

// QUOTA_BYTES, of digits alone; false when it is none or too large.
static bool take_quota(const char *text, uint64_t &bytes)
{
    const size_t digits = strspn(text, "0123456789");
    if (digits == 0 || text[digits] != '\0') {
        return false;
    }
    errno = 0;
    bytes = strtoull(text, nullptr, 10);
    return errno != ERANGE;
}

static int mount_on(const char *mount_point)
{
    int device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device == -1) {
        fprintf(stderr, "quota-fs: /dev/fuse: %s\n", strerror(errno));
        return -1;
    }
    const std::string options = "fd=" + std::to_string(device) +
                                ",rootmode=40000,user_id=" + std::to_string(getuid()) +
                                ",group_id=" + std::to_string(getgid()) + ",default_permissions";
    if (mount("quota-fs", mount_point, "fuse.quota-fs", MS_NOSUID | MS_NODEV, options.c_str()) ==
        -1) {
        const int error = errno;
        fprintf(stderr, "quota-fs: cannot mount on %s: %s%s\n", mount_point, strerror(error),
                error == EPERM ? " (it needs root, or a user and mount namespace of its own: "
                                 "unshare -rm)"
                               : "");
        return -1;
    }
    return device;
}

int main(int argc, char *argv[])
{
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(USAGE, stdout);
        return 0;
    }
    uint64_t quota = 0;
    if (argc != 3 || !take_quota(argv[2], quota)) {
        fprintf(stderr, "%s%s",
                argc != 3 ? "quota-fs: a mount point and a quota are needed\n"
                          : "quota-fs: QUOTA_BYTES must be a whole number of bytes\n",
                USAGE);
        return 2;
    }
    FileSystem fs;
    fs.quota_blocks = quota / BLOCK;
    Node &root = fs.nodes[FUSE_ROOT_ID];
    root.folder = true;
    root.mode = 0755;
    root.owner = getuid();
    root.group = getgid();
    root.accessed = root.modified = root.changed = now();

    // Without SA_RESTART, so that the wait for the next request ends and the file system is
    // unmounted.
    struct sigaction stop {};
    stop.sa_handler = ask_to_stop;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal_number, &stop, nullptr);
    }
    const int device = mount_on(argv[1]);
    if (device == -1) {
        return 1;
    }
    std::vector<char> buffer(REQUEST_BUFFER);
    for (;;) {
        if (stop_asked != 0) {
            stop_asked = 0;
            // Detached, so that files still open are served until they close; then the kernel
            // ends the connection.
            if (umount2(argv[1], MNT_DETACH) == -1) {
                fprintf(stderr, "quota-fs: cannot unmount %s: %s\n", argv[1], strerror(errno));
                return 1;
            }
        }
        const ssize_t length = read(device, buffer.data(), buffer.size());
        if (length == -1) {
            // ENODEV: unmounted; ENOENT: a request taken back before it was read.
            if (errno == ENODEV) {
                return 0;
            }
            if (errno == EINTR || errno == ENOENT || errno == EAGAIN) {
                continue;
            }
            fprintf(stderr, "quota-fs: /dev/fuse: %s\n", strerror(errno));
            return 1;
        }
        Request request{};
        if (static_cast<size_t>(length) < sizeof request.header) {
            continue;
        }
        memcpy(&request.header, buffer.data(), sizeof request.header);
        request.arguments = buffer.data() + sizeof request.header;
        request.length = static_cast<size_t>(length) - sizeof request.header;
        serve(fs, device, request);
    }
}
