// mapcopy end to end: copies onto new, shorter, longer and identical destinations, large and empty
// sources, the mode of a new file, and every failure, a full disk (with the room that a failed
// reservation gives back), a file system without block reservation, a source that shrinks during
// the copy and a disk that refuses the copy at write-back included, with the destination checked
// byte for byte.
#include <sys/stat.h>

#include <errno.h>
#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "run_checks.h"
#include "small_disk.h"

namespace {

namespace fs = std::filesystem;
using support::DiskKind;
using support::expect_end;
using support::Failure;
using support::read_file;
using support::run_program;
using support::RunOptions;
using support::ScratchDir;
using support::SmallDisk;

// Bytes that repeat only after a long stretch, so that a misplaced page shows.
std::string patterned(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    return bytes;
}

// Options for a copy of "source" onto "destination" in `scratch`, both written there first (the
// destination only when it is given).
RunOptions copy_in(const ScratchDir &scratch, const std::string &source,
                   const std::optional<std::string> &destination = {})
{
    RunOptions options;
    options.work_dir = scratch.path();
    options.args = {"source", "destination"};
    options.files = {{"source", source}};
    if (destination) {
        options.files.emplace_back("destination", *destination);
    }
    return options;
}

// A failed copy leaves the destination's old bytes as they were, followed by zero bytes only, up to
// `length`.
void expect_old_bytes_then_zeros(const std::string &after, const std::string &old, size_t length)
{
    ASSERT_EQ(after.size(), length);
    EXPECT_TRUE(after.compare(0, old.size(), old) == 0);
    EXPECT_EQ(after.find_first_not_of('\0', old.size()), std::string::npos);
}

// The first byte of `after` that is neither the destination's old one (zero past its old end) nor
// the source's; npos when there is none.
size_t first_foreign_byte(const std::string &after, const std::string &old,
                          const std::string &source)
{
    for (size_t i = 0; i < after.size(); ++i) {
        const char before = i < old.size() ? old[i] : '\0';
        if (after[i] != before && (i >= source.size() || after[i] != source[i])) {
            return i;
        }
    }
    return std::string::npos;
}

// Where the destination lies: in the scratch folder, or on a small disk of `kind`, kept in `disk`.
// Empty when that disk cannot be made; the row is then skipped, or fails in CI.
fs::path destination_on(const ScratchDir &scratch, std::optional<DiskKind> kind,
                        std::optional<SmallDisk> &disk)
{
    if (!kind) {
        return scratch / "destination";
    }
    disk.emplace(scratch, *kind);
    if (!disk->error.empty()) {
        support::skip_or_fail_in_ci(disk->error);
        return {};
    }
    return disk->path / "destination";
}

const std::string NO_ROOM_MESSAGE = "madvise destination: no room for the pages, or an I/O error\n";
const std::string BUS_ERROR_MESSAGE =
    "copy: bus error (the source shrank or a disk failed); the destination is incomplete\n";

TEST(Mapcopy, CopiesTheSourceOverTheStartOfTheDestination)
{
    const std::string big = patterned((5 << 20) + 4093);
    struct Case {
        const char *name;
        std::string source;
        std::optional<std::string> destination; // none: it does not exist yet
        std::string expected;
    };
    const Case cases[] = {
        {"a new destination", std::string("one\0two\n", 8), {}, std::string("one\0two\n", 8)},
        {"a shorter destination", "source text", "old", "source text"},
        {"a destination as long", "fresh", "stale", "fresh"},
        {"a longer destination keeps its tail", "abc", "ABCDEFG", "abcDEFG"},
        {"several megabytes, new", big, {}, big},
        {"several megabytes over a shorter one", big, patterned(70000), big},
        {"an empty source, existing destination", "", "kept as it is", "kept as it is"},
        {"an empty source, new destination", "", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        expect_end(run_program("mapcopy", copy_in(scratch, c.source, c.destination)), "", 0);
        EXPECT_TRUE(scratch.read("destination") == c.expected);
        EXPECT_TRUE(scratch.read("source") == c.source);
    }
}

// Where the file system cannot reserve blocks, the destination grows by a zero byte at its end; a
// kernel that does not know the advice to make pages present copies without it.
TEST(Mapcopy, CopiesWithoutTheCallsThatOnlyPrepare)
{
    const std::string big = patterned((3 << 20) + 17);
    struct Case {
        const char *name;
        Failure failure;
        std::optional<std::string> destination; // none: it does not exist yet
    };
    const Failure no_fallocate{.call = "fallocate", .error = "EOPNOTSUPP"};
    const Failure no_populate{.call = "madvise", .error = "EINVAL"};
    const Case cases[] = {
        {"no fallocate, a new destination", no_fallocate, {}},
        {"no fallocate, a shorter destination", no_fallocate, "old bytes"},
        {"no populate advice", no_populate, "old bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        expect_end(run_program("mapcopy", copy_in(scratch, big, c.destination).fail(c.failure)), "",
                   0);
        EXPECT_TRUE(scratch.read("destination") == big);
    }
}

// The blocks that a file takes on its disk, -1 when it cannot be read.
blkcnt_t blocks_of(const fs::path &path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_blocks : -1;
}

// A file copied onto itself holds the copy already: reserving its blocks would only fill its holes,
// so the hole of 1 MiB at its end still takes no room afterwards.
TEST(Mapcopy, LeavesAFileCopiedOntoItselfUnchanged)
{
    const std::string written = patterned(3 * 4096 + 5) + "last byte!";
    const std::string contents = written + std::string(1 << 20, '\0');
    struct Case {
        const char *name;
        const char *destination;
    };
    const Case cases[] = {
        {"the same path", "file"},
        {"another path", "./sub/../file"},
        {"a hard link", "hard"},
        {"a symbolic link", "soft"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        scratch.write("file", written);
        fs::resize_file(scratch / "file", contents.size());
        const blkcnt_t blocks = blocks_of(scratch / "file");
        fs::create_directory(scratch / "sub");
        fs::create_hard_link(scratch / "file", scratch / "hard");
        fs::create_symlink("file", scratch / "soft");
        RunOptions options;
        options.work_dir = scratch.path();
        options.args = {"file", c.destination};
        expect_end(run_program("mapcopy", options), "", 0);
        EXPECT_TRUE(scratch.read("file") == contents);
        EXPECT_EQ(blocks_of(scratch / "file"), blocks);
        EXPECT_TRUE(fs::is_symlink(scratch / "soft"));
    }
}

TEST(Mapcopy, GivesANewDestinationTheModeOfARedirection)
{
    struct Case {
        const char *name;
        mode_t umask;
        std::optional<fs::perms> existing; // none: the destination is new
        fs::perms expected;
    };
    const Case cases[] = {
        {"umask 022", 022, {}, static_cast<fs::perms>(0644)},
        {"umask 077", 077, {}, static_cast<fs::perms>(0600)},
        {"umask 0", 0, {}, static_cast<fs::perms>(0666)},
        {"an existing file keeps its mode", 0, static_cast<fs::perms>(0751),
         static_cast<fs::perms>(0751)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        if (c.existing) {
            scratch.write("destination", "");
            fs::permissions(scratch / "destination", *c.existing);
        }
        mode_t saved = ::umask(c.umask); // the program inherits the mask of the test
        auto result = run_program("mapcopy", copy_in(scratch, "bytes"));
        ::umask(saved);
        expect_end(result, "", 0);
        EXPECT_EQ(fs::status(scratch / "destination").permissions(), c.expected);
    }
}

TEST(Mapcopy, NeedsExactlyTwoArguments)
{
    const std::string usage =
        "Usage: " + support::program_path("mapcopy") + " <source> <destination>\n";
    const std::vector<std::string> cases[] = {{}, {"source"}, {"source", "destination", "more"}};
    for (const auto &args : cases) {
        SCOPED_TRACE(args.size());
        ScratchDir scratch;
        RunOptions options = copy_in(scratch, "bytes");
        options.args = args;
        expect_end(run_program("mapcopy", options), "", 1, usage);
        EXPECT_FALSE(fs::exists(scratch / "destination"));
        EXPECT_EQ(scratch.read("source"), "bytes");
    }
}

// A source that cannot be copied is found out before the destination is opened.
TEST(Mapcopy, LeavesTheDestinationAloneWhenTheSourceFails)
{
    struct Case {
        const char *name;
        const char *source;
        std::optional<Failure> failure;
        const char *err;
    };
    const Case cases[] = {
        {"a missing source", "missing", {}, "open source: No such file or directory\n"},
        {"a folder", "folder", {}, "source: not a regular file\n"},
        {"a device that could be mapped", "/dev/zero", {}, "source: not a regular file\n"},
        {"a FIFO without a writer", "fifo", {}, "source: not a regular file\n"},
        {"a failing open", "source", Failure{.call = "open", .error = "EACCES"},
         "open source: Permission denied\n"},
        {"a failing fstat", "source", Failure{.call = "fstat"},
         "fstat source: Input/output error\n"},
        {"a failing mmap", "source", Failure{.call = "mmap", .error = "ENOMEM"},
         "mmap source: Cannot allocate memory\n"},
        {"a kernel file that reports size 0 but gives bytes",
         "/proc/version",
         {},
         "source: reports size 0 but is not empty\n"},
        {"a failing read of an empty source", "empty", Failure{.call = "read"},
         "read source: Input/output error\n"},
    };
    for (const Case &c : cases) {
        for (bool existing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", existing destination" : ", new"));
            ScratchDir scratch;
            fs::create_directory(scratch / "folder");
            ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
            scratch.write("empty", "");
            RunOptions options =
                copy_in(scratch, "source bytes", existing ? std::optional("xy") : std::nullopt);
            options.args[0] = c.source;
            if (c.failure) {
                options.fail(*c.failure);
            }
            expect_end(run_program("mapcopy", options), "", 1, c.err);
            EXPECT_EQ(fs::exists(scratch / "destination"), existing);
            if (existing) {
                EXPECT_EQ(scratch.read("destination"), "xy");
            }
            EXPECT_EQ(scratch.read("source"), "source bytes");
        }
    }
}

// Whichever call fails, the source never changes and a shorter, an as long or a longer destination
// keeps the bytes it had. One that had to grow for the copy is longer now, by zero bytes only, when
// the failure comes after the reservation; a failed reservation, the advice to make the pages
// present included, cuts it back to its old length.
TEST(Mapcopy, ReportsEveryFailingCallOnTheDestinationAndKeepsItsBytes)
{
    const std::string source = "source bytes";
    struct Case {
        const char *name;
        const char *destination;
        std::optional<Failure> failure;
        std::string err;
        bool grown; // the blocks for the copy were reserved and kept, and so a shorter one grew
    };
    const Case cases[] = {
        {"a missing folder",
         "missing/destination",
         {},
         "open destination: No such file or directory\n",
         false},
        {"a folder", "folder", {}, "open destination: Is a directory\n", false},
        {"a failing fstat", "destination", Failure{.call = "fstat", .at = 2},
         "fstat destination: Input/output error\n", false},
        {"a failing fallocate", "destination", Failure{.call = "fallocate", .error = "ENOSPC"},
         "fallocate destination: No space left on device\n", false},
        {"a failing mmap", "destination", Failure{.call = "mmap", .error = "ENOMEM", .at = 2},
         "mmap destination: Cannot allocate memory\n", true},
        {"pages that cannot be written", "destination",
         Failure{.call = "madvise", .error = "EFAULT"}, NO_ROOM_MESSAGE, false},
        {"no memory for the pages", "destination", Failure{.call = "madvise", .error = "ENOMEM"},
         "madvise destination: Cannot allocate memory\n", false},
        {"a failing sigaction", "destination", Failure{.call = "sigaction", .error = "EINVAL"},
         "sigaction: Invalid argument\n", true},
    };
    const std::string destinations[] = {"short", std::string(source.size(), 'd'),
                                        std::string(3 * source.size(), 'L')};
    for (const Case &c : cases) {
        for (const std::string &destination : destinations) {
            SCOPED_TRACE(std::string(c.name) + ", a destination of " +
                         std::to_string(destination.size()) + " bytes");
            ScratchDir scratch;
            fs::create_directory(scratch / "folder");
            RunOptions options = copy_in(scratch, source, destination);
            options.args[1] = c.destination;
            if (c.failure) {
                options.fail(*c.failure);
            }
            expect_end(run_program("mapcopy", options), "", 1, c.err);
            EXPECT_EQ(scratch.read("source"), source);
            expect_old_bytes_then_zeros(scratch.read("destination"), destination,
                                        c.grown ? std::max(destination.size(), source.size())
                                                : destination.size());
        }
    }
}

// A file-size limit below the source's size fails the reservation, or where blocks cannot be
// reserved the growth's write, with EFBIG instead of ending the program by SIGXFSZ; a new or a
// shorter destination keeps its bytes and its length. When the cut back fails too, the report still
// names the reservation's error.
TEST(Mapcopy, ReportsADestinationPastTheFileSizeLimit)
{
    const std::string source = patterned(3 * 4096 + 1);
    struct Case {
        const char *name;
        std::optional<DiskKind> disk; // none: the scratch folder's own, which reserves blocks
        bool cut_fails;
        const char *err;
    };
    const Case cases[] = {
        {"a reservation", {}, false, "fallocate destination: File too large\n"},
        {"a reservation whose cut fails", {}, true, "fallocate destination: File too large\n"},
        {"a growth on a ramfs", DiskKind::ramfs, false, "write destination: File too large\n"},
        {"a growth on a ramfs whose cut fails", DiskKind::ramfs, true,
         "write destination: File too large\n"},
    };
    const std::optional<std::string> destinations[] = {std::nullopt, "old bytes"};
    for (const Case &c : cases) {
        for (const std::optional<std::string> &old : destinations) {
            SCOPED_TRACE(std::string(c.name) + (old ? ", a shorter destination" : ", a new one"));
            ScratchDir scratch;
            std::optional<SmallDisk> disk;
            const fs::path destination = destination_on(scratch, c.disk, disk);
            if (destination.empty()) {
                continue;
            }
            if (old) {
                support::write_file(destination, *old);
            }
            RunOptions options = copy_in(scratch, source);
            options.args[1] = destination.string();
            options.file_size_limit = 4096;
            if (c.cut_fails) {
                options.fail(Failure{.call = "ftruncate"});
            }
            expect_end(run_program("mapcopy", options), "", 1, c.err);
            EXPECT_EQ(read_file(destination), old.value_or(""));
        }
    }
}

// With standard input and standard error closed, the source and the destination would take their
// numbers, and a message after the destination's open would be written over its first bytes.
TEST(Mapcopy, KeepsItsMessagesOutOfTheDestinationWhenStandardDescriptorsAreClosed)
{
    ScratchDir scratch;
    RunOptions options = copy_in(scratch, "source bytes", "old destination bytes");
    options.close_stdin = true;
    options.close_stderr = true;
    options.fail(Failure{.call = "fstat", .at = 2});
    expect_end(run_program("mapcopy", options), "", 1);
    EXPECT_EQ(scratch.read("destination"), "old destination bytes");
}

// Where blocks cannot be reserved, as on a ramfs, a shorter destination grows by a zero byte
// written at the source's last position; when setting the position or writing the byte fails, the
// destination keeps its bytes and length.
TEST(Mapcopy, ReportsAGrowthThatFailsWhereBlocksCannotBeReserved)
{
    const std::string source = patterned(3 * 4096 + 1);
    struct Case {
        const char *name;
        Failure failure;
        const char *err;
    };
    const Case cases[] = {
        {"a failing lseek",
         {.call = "lseek", .error = "EINVAL"},
         "lseek destination: Invalid argument\n"},
        {"a failing write",
         {.call = "write", .error = "ENOSPC"},
         "write destination: No space left on device\n"},
    };
    const std::optional<std::string> destinations[] = {std::nullopt, "old bytes"};
    for (const Case &c : cases) {
        for (const std::optional<std::string> &old : destinations) {
            SCOPED_TRACE(std::string(c.name) + (old ? ", a shorter destination" : ", a new one"));
            ScratchDir scratch;
            SmallDisk disk(scratch, DiskKind::ramfs);
            if (!disk.error.empty()) {
                support::skip_or_fail_in_ci(disk.error);
                continue;
            }
            const fs::path destination = disk.path / "destination";
            if (old) {
                support::write_file(destination, *old);
            }
            RunOptions options = copy_in(scratch, source);
            options.args[1] = destination.string();
            expect_end(run_program("mapcopy", options.fail(c.failure)), "", 1, c.err);
            expect_old_bytes_then_zeros(read_file(destination), old.value_or(""),
                                        old.value_or("").size());
        }
    }
}

// A disk without room for the copy is found out before the copy starts, on file systems that
// reserve blocks and on one that cannot, and whether the destination is new, shorter, or as long
// but sparse. The destination keeps its length and bytes, and the disk gets back the room that the
// failed reservation took; only the holes that it filled inside a sparse destination stay filled.
TEST(Mapcopy, ReportsAFullDiskBeforeTheCopyAndGivesTheRoomBack)
{
    const std::string source = patterned(600 << 10); // more than the disk holds
    const std::string no_reservation = "fallocate destination: No space left on device\n";
    const std::string sparse(source.size(), '\0');
    struct Case {
        const char *name;
        DiskKind kind;
        std::optional<std::string> destination; // none: it does not exist yet
        bool sparse;                            // the destination is only a length, no blocks
        const std::string &err;
    };
    const Case cases[] = {
        {"tmpfs, a new destination", DiskKind::tmpfs, {}, false, no_reservation},
        {"tmpfs, a sparse destination as long", DiskKind::tmpfs, sparse, true, no_reservation},
        {"ext4, a new destination", DiskKind::ext4, {}, false, no_reservation},
        {"ext4, a shorter destination", DiskKind::ext4, "old bytes", false, no_reservation},
        {"ext2, a new destination", DiskKind::ext2, {}, false, NO_ROOM_MESSAGE},
        {"ext2, a shorter destination", DiskKind::ext2, "old bytes", false, NO_ROOM_MESSAGE},
        {"ext2, a sparse destination as long", DiskKind::ext2, sparse, true, NO_ROOM_MESSAGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        SmallDisk disk(scratch, c.kind);
        if (!disk.error.empty()) {
            support::skip_or_fail_in_ci(disk.error);
            continue;
        }
        const fs::path destination = disk.path / "destination";
        if (c.sparse) {
            support::write_file(destination, "");
            fs::resize_file(destination, c.destination->size());
        } else if (c.destination) {
            support::write_file(destination, *c.destination);
        }
        const std::uintmax_t free_before = fs::space(disk.path).free;
        RunOptions options = copy_in(scratch, source);
        options.args[1] = destination.string();
        expect_end(run_program("mapcopy", options), "", 1, c.err);
        ASSERT_TRUE(fs::exists(destination)); // opened, and so created, before the room is checked
        EXPECT_TRUE(read_file(destination) == c.destination.value_or(""));
        if (!c.sparse) {
            EXPECT_EQ(fs::space(disk.path).free, free_before);
        }
    }
}

// The source loses its last pages after it is mapped, so the copy meets a page that is gone: it
// ends with a message instead of a SIGBUS. However far the copy came, every byte of the
// destination is either the source's or the one that it had before.
TEST(Mapcopy, ReportsASourceThatShrinksDuringTheCopy)
{
    const std::string source = patterned(300 << 10);
    constexpr long KEPT = 25 * 4096; // whole pages, so that no page ends half past the new end
    struct Case {
        const char *name;
        std::optional<std::string> destination; // none: it does not exist yet
    };
    const Case cases[] = {
        {"a new destination", std::nullopt},
        {"a longer destination", std::string(400 << 10, 'L')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const std::string old = c.destination.value_or("");
        expect_end(run_program("mapcopy", copy_in(scratch, source, c.destination)
                                              .shrink_file_at_populate(scratch / "source", KEPT)),
                   "", 1, BUS_ERROR_MESSAGE);
        ASSERT_EQ(fs::file_size(scratch / "source"), KEPT); // the shrinking did happen
        const std::string after = scratch.read("destination");
        ASSERT_EQ(after.size(), std::max(source.size(), old.size()));
        EXPECT_EQ(first_foreign_byte(after, old, source), std::string::npos);
    }
}

// The kernel writes the copy's pages back only after the memcpy. A file system that cannot reserve
// blocks and refuses data only then (a FUSE file system with a block quota, as a network share
// with a quota does) is found out by the sync, instead of a status 0 over a destination of zeros.
TEST(Mapcopy, ReportsACopyThatTheDiskRefusesAtWriteBack)
{
    const std::string no_room = "msync destination: No space left on device\n";
    struct Case {
        const char *name;
        std::optional<DiskKind> disk; // none: the scratch folder's own file system
        size_t size;
        std::optional<std::string> destination; // none: it does not exist yet
        std::optional<Failure> failure;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"room for the copy", DiskKind::quota_fuse, 300 << 10, {}, {}, 0, ""},
        {"a new destination past the quota", DiskKind::quota_fuse, 1 << 20, {}, {}, 1, no_room},
        {"a shorter destination past the quota",
         DiskKind::quota_fuse,
         1 << 20,
         "old bytes",
         {},
         1,
         no_room},
        {"a failing msync",
         {},
         300 << 10,
         "old bytes",
         Failure{.call = "msync"},
         1,
         "msync destination: Input/output error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        std::optional<SmallDisk> disk;
        const fs::path destination = destination_on(scratch, c.disk, disk);
        if (destination.empty()) {
            continue;
        }
        if (c.destination) {
            support::write_file(destination, *c.destination);
        }
        const std::string source = patterned(c.size);
        RunOptions options = copy_in(scratch, source);
        options.args[1] = destination.string();
        if (c.failure) {
            options.fail(*c.failure);
        }
        expect_end(run_program("mapcopy", options), "", c.status, c.err);
        const std::string after = read_file(destination);
        ASSERT_EQ(after.size(), source.size());
        if (c.status == 0) {
            EXPECT_TRUE(after == source);
        } else if (c.disk) {
            EXPECT_FALSE(after == source); // the disk did refuse part of the copy
        }
        EXPECT_EQ(first_foreign_byte(after, c.destination.value_or(""), source), std::string::npos);
    }
}

} // namespace
