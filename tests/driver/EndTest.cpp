// Every way the program ends in-process closes what it opened: the archive and the banner file
// close themselves when an error ends the run half-way, so a test process (or a long batch) never
// runs out of descriptors.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "files/Files.h"
#include "support/TestSupport.h"

namespace {

int OpenDescriptors() {
    int count = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (dirent* entry = ::readdir(fds))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(fds);
    return count;
}

ssize_t FailingPread(int, void*, size_t, off_t) {
    errno = EIO;
    return -1;
}

ssize_t FailingPwrite(int, const void*, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}

struct EndCase {
    const char* what;
    std::string banner;           // empty: edit mode
    std::function<void()> fault;  // put in place for the run
    int code;                     // the run's exit code
    const char* says;             // a line of what it printed
    const char* pattern = "";     // banner mode over this pattern in the folder, not the archive by name
};

TEST(ProgramEnd, EveryEarlyEndClosesWhatItOpened) {
    const EndCase cases[] = {
        {"a failed read of the banner file", "Banner\n", [] { Sys.pread = FailingPread; }, 2,
         "ERROR (#30) Reading file."},
        {"a banner of eleven lines", std::string(11, '\n'), [] {}, 2, "Too many lines..."},
        {"a failed write of the archive", "Banner\n", [] { Sys.pwrite = FailingPwrite; }, 2, "Unable to write to file"},
        {"the editor's keys running out", "", [] {}, ScriptEndedCode, "Scanning"},
        // The directory of a pattern is held open for the batch.
        // (the rounds after the first find the banner there already)
        {"a batch run to its end", "Banner\n", [] {}, 0, "Unchanged", "*.zip"},
        {"a failed write in a batch", "Banner\n", [] { Sys.pwrite = FailingPwrite; }, 2, "Unable to write to file",
         "*.zip"},
        {"a pattern that matches nothing", "Banner\n", [] {}, 1, "No match found", "*.none"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string archive = dir.File("a.zip"), banner = dir.File("banner.txt");
        WriteBytes(archive, StoredArchive({{"a.txt", "alpha", ""}}, "old"));
        WriteBytes(banner, c.banner);
        const int before = OpenDescriptors();
        int code = 0;
        for (int round = 0; round < 5; ++round) {
            Restore<FileCalls> realCalls(Sys);
            c.fault();
            const std::string target = *c.pattern ? dir.File(c.pattern) : archive;
            code = c.banner.empty() ? RunWithKeys({archive}, "") : RunWithKeys({target, banner}, "");
        }
        EXPECT_EQ(code, c.code) << c.what << Output;
        EXPECT_NE(Output.find(c.says), std::string::npos) << c.what << Output;
        EXPECT_EQ(OpenDescriptors(), before) << c.what << ": five runs left descriptors open";
    }
}

int PreadCalls = 0;

// The second read fails: the banner file is read in one, the first archive's walk comes next.
ssize_t SecondPreadFails(int fd, void* buf, size_t count, off_t offset) {
    if (++PreadCalls == 2) {
        errno = EIO;
        return -1;
    }
    return ::pread(fd, buf, count, offset);
}

// A read that failed on one archive of a batch ends with that archive: the next is stamped.
TEST(ProgramEnd, AFailedReadStaysWithItsArchive) {
    TempDir dir;
    WriteBytes(dir.File("a.zip"), StoredArchive({{"a.txt", "alpha", ""}}, "old"));
    WriteBytes(dir.File("b.zip"), StoredArchive({{"b.txt", "beta", ""}}, "old"));
    WriteBytes(dir.File("banner.txt"), "Banner\n");
    Restore<FileCalls> realCalls(Sys);
    PreadCalls = 0;
    Sys.pread = SecondPreadFails;
    EXPECT_EQ(RunWithKeys({dir.File("*.zip"), dir.File("banner.txt")}, ""), 2) << Output;  // a failed read
    EXPECT_NE(Output.find("a.zip,  Error reading file...\n"), std::string::npos) << Output;
    EXPECT_NE(Output.find("b.zip,  Updating"), std::string::npos) << Output;
}

}  // namespace
