// An archive whose end record lies beyond 4 GiB, as a sparse file: it is stamped with 64-bit
// positions, and every cut (the stale tail, the cut-back after a failed write) keeps the gigabytes
// in front. And a classic archive whose end record lies just below 4 GiB: the walk's positions
// never wrap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "comment/Lines.h"
#include "console/Console.h"
#include "files/Files.h"
#include "support/TestSupport.h"

namespace {

constexpr uint64_t GiB = uint64_t(1) << 30;
constexpr uint64_t DirectoryAt = 5 * GiB;  // the hole runs from the first entry's data to here

const std::string Banner = "Past four GiB\r\n";
const std::string Stamped = std::string(Signature) + Banner;

// One stored entry at byte 0, a hole, then the central directory, the zip64 end record, its
// locator and the end record with the comment, all beyond 4 GiB.
struct SparseArchive {
    TempDir dir;
    std::string name = dir.File("large.zip");
    uint64_t field = 0;  // the end record's comment-length field
    uint64_t size = 0;
    bool sparse = false;  // the file system keeps the hole without writing it

    explicit SparseArchive(const std::string& comment) {
        std::string local = std::string("PK\x03\x04", 4) + Le16(20) + Le16(0) + Le16(0) + Le32(0) + Le32(0x3610A686) +
                            Le32(5) + Le32(5) + Le16(5) + Le16(0) + "a.txt" + "hello";
        std::string central = std::string("PK\x01\x02", 4) + Le16(20) + Le16(20) + Le16(0) + Le16(0) + Le32(0) +
                              Le32(0x3610A686) + Le32(5) + Le32(5) + Le16(5) + Le16(0) + Le16(0) + Le16(0) + Le16(0) +
                              Le32(0) + Le32(0) + "a.txt";
        std::string end = std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(1) + Le16(1) +
                          Le32(uint32_t(central.size())) + Le32(0xFFFFFFFF) + Le16(uint32_t(comment.size())) + comment;
        // The zip64 end record and its locator, positions past 4 GiB.
        uint64_t record = DirectoryAt + central.size();
        std::string zip64 = std::string("PK\x06\x06", 4) + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0) +
                            Le64(1) + Le64(1) + Le64(central.size()) + Le64(DirectoryAt);
        std::string locator = std::string("PK\x06\x07", 4) + Le32(0) + Le64(record) + Le32(1);
        std::string tail = central + zip64 + locator + end;
        field = record + zip64.size() + locator.size() + 20;
        size = DirectoryAt + tail.size();
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, local.data(), local.size(), 0), ssize_t(local.size()));
        EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(DirectoryAt)), ssize_t(tail.size()));
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        sparse = uint64_t(st.st_blocks) * 512 < 64 * 1024 * 1024;
        ::close(fd);
    }

    // The bytes from the end record's position to the end of the file.
    std::string Tail() const {
        int fd = ::open(name.c_str(), O_RDONLY);
        struct stat st {};
        ::fstat(fd, &st);
        std::string bytes(size_t(uint64_t(st.st_size) - (field - 20)), '\0');
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), off_t(field - 20)), ssize_t(bytes.size()));
        ::close(fd);
        return bytes;
    }
    uint64_t FileSize() const {
        struct stat st {};
        ::stat(name.c_str(), &st);
        return uint64_t(st.st_size);
    }
};

#define SKIP_UNLESS_SPARSE(archive) \
    if (!(archive).sparse) GTEST_SKIP() << "this file system writes holes out: no sparse 5 GiB test file here"

TEST(LargeArchive, StampedFromTheEndAndReadBack) {
    // An old comment longer than the new one, ending the file: the cut behind the new comment
    // lands beyond 4 GiB.
    SparseArchive archive(std::string(300, 'o'));
    SKIP_UNLESS_SPARSE(archive);
    TempDir dir;
    WriteBytes(dir.File("banner.txt"), Banner);
    std::string before = archive.Tail();

    // The walk cannot step over the hole; the search from the end finds the record, with and
    // without the option.
    for (const char* option : {"--from-end", "--"}) {
        EXPECT_EQ(RunWithKeys({option, archive.name, dir.File("banner.txt")}, ""), 0) << option;
        // The second finds the banner there, and writes nothing.
        const char* says = option[2] == 'f' ? ",  Updating  \n" : ",  Unchanged\n";
        EXPECT_NE(Output.find(says), std::string::npos) << option << Output;
        EXPECT_EQ(archive.FileSize(), archive.field + 2 + Stamped.size()) << option;
        EXPECT_TRUE(archive.Tail() == before.substr(0, 20) + Le16(uint32_t(Stamped.size())) + Stamped) << option;
        // Read back: the editor shows the banner (the signature line hidden).
        EXPECT_EQ(RunWithKeys({option, archive.name}, ""), ScriptEndedCode) << option << Output;
        EXPECT_EQ(ScreenRowText(2).substr(0, 13), "Past four GiB") << option;
    }
}

// A classic archive, no zip64 records, whose end record starts 16 bytes below 4 GiB: one stored
// entry of zeros (a hole) runs up to the central directory. Its comment-length field lies beyond
// 4 GiB: a walk with 32-bit positions would name byte 4, inside the first local header.
struct BelowFourGiB {
    TempDir dir;
    std::string name = dir.File("below.zip");
    std::string local;
    uint64_t field = 0;
    bool sparse = false;

    BelowFourGiB() {
        const uint64_t end = 0xFFFFFFF0;
        std::string central = std::string("PK\x01\x02", 4) + Le16(20) + Le16(20) + Le16(0) + Le16(0) + Le32(0) +
                              Le32(0) + Le32(0) + Le32(0) + Le16(1) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le32(0) +
                              Le32(0) + "a";
        const uint64_t directory = end - central.size();
        const auto data = uint32_t(directory - 31);
        central.replace(20, 8, Le32(data) + Le32(data));
        local = std::string("PK\x03\x04", 4) + Le16(20) + Le16(0) + Le16(0) + Le32(0) + Le32(0) + Le32(data) +
                Le32(data) + Le16(1) + Le16(0) + "a";
        std::string record = std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(1) + Le16(1) +
                             Le32(uint32_t(central.size())) + Le32(uint32_t(directory)) + Le16(3) + "old";
        field = end + 20;
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, local.data(), local.size(), 0), ssize_t(local.size()));
        std::string tail = central + record;
        EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(directory)), ssize_t(tail.size()));
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        sparse = uint64_t(st.st_blocks) * 512 < 64 * 1024 * 1024;
        ::close(fd);
    }
    std::string Bytes(uint64_t at, size_t count) const {
        std::string bytes(count, '\0');
        int fd = ::open(name.c_str(), O_RDONLY);
        bytes.resize(size_t(std::max<ssize_t>(0, ::pread(fd, bytes.data(), count, off_t(at)))));
        ::close(fd);
        return bytes;
    }
};

TEST(LargeArchive, AnEndRecordJustBelowFourGiBIsFoundWhereItLies) {
    for (const char* option : {"--", "--from-end"}) {
        BelowFourGiB archive;
        SKIP_UNLESS_SPARSE(archive);
        // Edit mode shows the old comment, not the bytes of the first header.
        EXPECT_EQ(RunWithKeys({option, archive.name}, ""), ScriptEndedCode) << option << Output;
        EXPECT_EQ(ScreenRowText(2).substr(0, 4), "old ") << option;

        TempDir dir;
        WriteBytes(dir.File("banner.txt"), Banner);
        EXPECT_EQ(RunWithKeys({option, archive.name, dir.File("banner.txt")}, ""), 0) << option;
        EXPECT_NE(Output.find(",  Updating  \n"), std::string::npos) << option << Output;
        EXPECT_TRUE(archive.Bytes(0, archive.local.size()) == archive.local) << option << ": the first header";
        EXPECT_TRUE(archive.Bytes(archive.field, 64) == Le16(uint32_t(Stamped.size())) + Stamped) << option;
    }
}

// The first write grows the file and fails part-way (the disk fills): the file is cut back to
// its old size, beyond 4 GiB, and the archive is as it was.
size_t Writes = 0;

TEST(LargeArchive, AFailedWriteCutsBackToTheOldSize) {
    SparseArchive archive("old");
    SKIP_UNLESS_SPARSE(archive);
    TempDir dir;
    WriteBytes(dir.File("banner.txt"), Banner);
    std::string before = archive.Tail();
    Writes = 0;
    Restore<FileCalls> realCalls(Sys);  // the real calls again at the end, also after a failure
    Sys.pwrite = [](int fd, const void* buf, size_t count, off_t offset) -> ssize_t {
        if (++Writes == 1) return ::pwrite(fd, buf, count < 10 ? count : 10, offset);
        errno = ENOSPC;
        return -1;
    };
    int code = RunWithKeys({"--from-end", archive.name, dir.File("banner.txt")}, "");
    EXPECT_EQ(code, 2);
    EXPECT_NE(Output.find("Updating  \nUnable to write to file\n"), std::string::npos) << Output;
    EXPECT_GE(Writes, 2u) << "the write came up short after growing the file";
    EXPECT_EQ(archive.FileSize(), archive.size);
    EXPECT_TRUE(archive.Tail() == before);
}

TEST(LargeArchive, TruncateTakesA64BitSize) {
    SparseArchive archive("");
    SKIP_UNLESS_SPARSE(archive);
    DosFile file;
    ASSERT_FALSE(OpenArchiveFile(file, archive.name));
    EXPECT_FALSE(TruncateFile(file, archive.size - 1));
    EXPECT_EQ(file.size, archive.size - 1);
    EXPECT_FALSE(CloseFile(file));
    EXPECT_EQ(archive.FileSize(), archive.size - 1);
}

}  // namespace
