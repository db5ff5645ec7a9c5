#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "files/Files.h"
#include "support/TestSupport.h"

namespace {

TEST(ExpandName, ResolvesLexically) {
    std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string in, out;
    };
    // clang-format off
    const Case cases[] = {
        {"/a/b/../c", "/a/c"},       {"/a//b///c", "/a/b/c"}, {"/a/./b/.", "/a/b"},
        {"/../..", "/"},             {"/A/Mixed.Zip", "/A/Mixed.Zip"},
        {"x.zip", cwd + "/x.zip"},   {"../" + std::filesystem::current_path().filename().string() + "/y", cwd + "/y"},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(ExpandName(c.in), c.out) << c.in;
}

TEST(Wildcards, MatchLikeDos) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // clang-format off
    const Case cases[] = {
        {"*.ZIP", "a.zip", true},   {"*.zip", "A.ZIP", true},   {"*", ".hidden", true},
        {"?.zip", "ab.zip", false}, {"a?c", "abc", true},       {"a?c", "a\xC3\xA9" "c", true},
        {"[ab].zip", "a.zip", false}, {"[ab].zip", "[ab].zip", true}, {"*.zip", "a.zip.bak", false},
        {"a*b*c", "aXbYc", true},   {"", "", true},
        {"*?", "\xC3\xA9", true},   {"*??", "\xC3\xA9", false}, {"?*\xA9", "\xC3\xA9", false},
        {"*\xC3\xA9*?", "x\xC3\xA9\xE2\x94\x80", true},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// Every pattern of up to five of "a", "B", "*", "?" against every name of up to six of "a", "b",
// "A": the same answer as fnmatch, which matches without regard to case here and knows no other
// wildcard in these texts.
TEST(Wildcards, MatchAsFnmatchDoes) {
    auto all = [](const std::string& alphabet, size_t longest) {
        std::vector<std::string> texts{""};
        for (size_t from = 0; texts.back().size() < longest;) {
            size_t to = texts.size();
            for (size_t i = from; i < to; ++i)
                for (char ch : alphabet) texts.push_back(texts[i] + ch);
            from = to;
        }
        return texts;
    };
    const auto patterns = all("aB*?", 5), names = all("abA", 6);
    int differences = 0;
    for (const auto& pattern : patterns)
        for (const auto& name : names) {
            bool expected = ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
            if (MatchesWildcard(pattern, name) != expected && ++differences <= 5)
                ADD_FAILURE() << "\"" << pattern << "\" against \"" << name << "\": fnmatch says " << expected;
        }
    EXPECT_EQ(differences, 0);
}

TEST(Wildcards, FindMatchesInByteOrder) {
    TempDir dir;
    for (const char* name : {"b.zip", "A.zip", "a.ZIP", "c.txt", ".hidden.zip"}) WriteBytes(dir.File(name), "");
    // A folder is no match, nor a hidden name (as a shell's glob leaves them out).
    std::filesystem::create_directory(dir.File("sub.zip"));
    ::mkfifo(dir.File("pipe.zip").c_str(), 0644);
    // Links are no matches, whatever they point to.
    std::filesystem::create_symlink(dir.File("b.zip"), dir.File("link.zip"));
    std::filesystem::create_directory_symlink(dir.File("sub.zip"), dir.File("linkdir.zip"));
    std::filesystem::create_symlink(dir.File("gone.zip"), dir.File("dangling.zip"));
    // Only what the directory lists as a regular file may be opened without a look first.
    std::vector<std::pair<std::string, bool>> expected{
        {"A.zip", true}, {"a.ZIP", true}, {"b.zip", true}, {"pipe.zip", false}};
    std::vector<std::pair<std::string, bool>> found;
    DosDirectory directory;
    for (const auto& match : FindMatches(dir.File("*.zip"), directory).names)
        found.emplace_back(match.name, match.regular);
    EXPECT_EQ(found, expected);
    EXPECT_GE(directory.fd, 0) << "the directory stays open for the opens of its matches";
    EXPECT_EQ(directory.path, dir.path.string());
    // A pattern that begins with a dot takes the hidden names, and still no folder.
    std::filesystem::create_directory(dir.File(".dir.zip"));
    std::vector<std::string> hidden;
    for (const auto& match : FindMatches(dir.File(".*.zip"), directory).names) hidden.push_back(match.name);
    EXPECT_EQ(hidden, std::vector<std::string>{".hidden.zip"});
    EXPECT_TRUE(FindMatches(dir.File("*.none"), directory).names.empty());
    EXPECT_TRUE(FindMatches(dir.path.string() + "/s*/x.zip", directory).names.empty());  // wildcard in a directory
    EXPECT_LT(directory.fd, 0) << "nothing is opened for it";
    const Listing missing = FindMatches(dir.File("missing/*.zip"), directory);
    EXPECT_TRUE(missing.names.empty());
    EXPECT_FALSE(missing.failure) << "a folder that does not exist holds no match";
}

struct OpenCase {
    const char* what;
    std::string name;
    uint16_t code;
};

TEST(OpenArchiveFile, FailureCodes) {
    TempDir dir;
    WriteBytes(dir.File("ok.zip"), "PK");
    WriteBytes(dir.File("ro.zip"), "PK");
    ::chmod(dir.File("ro.zip").c_str(), 0444);
    std::filesystem::create_directory(dir.File("dir.zip"));
    ::mkfifo(dir.File("fifo.zip").c_str(), 0644);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string sockName = dir.File("sock.zip");
    ASSERT_LT(sockName.size(), sizeof address.sun_path);
    std::copy(sockName.begin(), sockName.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::filesystem::create_symlink(dir.File("ok.zip"), dir.File("link.zip"));
    std::filesystem::create_symlink(dir.File("none.zip"), dir.File("dangling.zip"));
    const OpenCase cases[] = {
        {"existing", dir.File("ok.zip"), 0},
        {"missing file", dir.File("none.zip"), 2},
        {"missing directory", dir.File("nodir/none.zip"), 3},
        {"a file used as a directory", dir.File("ok.zip/x.zip"), 3},
        {"read-only, also for the superuser", dir.File("ro.zip"), 5},
        {"directory", dir.File("dir.zip"), 5},
        {"FIFO, refused without hanging", dir.File("fifo.zip"), 5},
        {"device", "/dev/null", 5},
        {"socket, which cannot be opened at all", sockName, 5},
        {"a link given by name, followed", dir.File("link.zip"), 0},
        {"a dangling link given by name", dir.File("dangling.zip"), 2},
    };
    for (const auto& c : cases) {
        DosFile file;
        EXPECT_EQ(OpenArchiveFile(file, c.name).code, c.code) << c.what;
        if (file.fd >= 0) CloseFile(file);
    }
    ::close(sock);
}

// A FIFO, a device or a socket is refused by its name alone: opening a device can act on it.
TEST(OpenArchiveFile, RefusesWhatIsNoRegularFileWithoutOpeningIt) {
    static int opens;
    opens = 0;
    Restore<FileCalls> realCalls(Sys);  // the real calls again at the end, also after a failure
    Sys.open = [](const char* path, int flags) {
        ++opens;
        return ::open(path, flags);
    };
    TempDir dir;
    ::mkfifo(dir.File("fifo.zip").c_str(), 0644);
    const std::string names[] = {dir.File("fifo.zip"), "/dev/null", "/dev/zero"};
    for (const auto& name : names) {
        DosFile file;
        EXPECT_EQ(OpenArchiveFile(file, name).code, 5) << name;
    }
    EXPECT_EQ(opens, 0);
}

// A match is opened through the directory that listed it and never through a link. A name listed
// as a regular file is opened without a look first; what was put in its place since is still
// refused: a link by the open itself, anything else by the check after the open, and a FIFO does
// not hang it. A name not listed as a regular file is looked at (without following a link) before
// anything is opened.
TEST(OpenListedArchive, WhatWasPutInAMatchsPlaceSinceIsRefused) {
    static int opens;
    Restore<FileCalls> realCalls(Sys);
    Sys.openat = [](int dirfd, const char* name, int flags) {
        ++opens;
        return ::openat(dirfd, name, flags);
    };
    struct Case {
        const char* what;
        bool listedRegular;
        std::function<void(const TempDir& dir, const std::string& name)> swap;
        uint16_t code;
        int opens;
    };
    const auto toLink = [](const std::string& target) {
        return [target](const TempDir& dir, const std::string& name) {
            std::filesystem::create_symlink(dir.File(target), dir.File("new"));
            std::filesystem::rename(dir.File("new"), name);
        };
    };
    const auto toFifo = [](const TempDir&, const std::string& name) {
        std::filesystem::remove(name);
        ::mkfifo(name.c_str(), 0644);
    };
    const auto toDirectory = [](const TempDir&, const std::string& name) {
        std::filesystem::remove(name);
        std::filesystem::create_directory(name);
    };
    const Case cases[] = {
        {"nothing", true, [](const TempDir&, const std::string&) {}, 0, 1},
        {"a link to an archive", true, toLink("private/b.zip"), ChangedSinceListed, 1},
        {"a dangling link", true, toLink("gone.zip"), ChangedSinceListed, 1},
        {"a link to a directory", true, toLink("private"), ChangedSinceListed, 1},
        {"a FIFO", true, toFifo, 5, 1},
        {"a directory", true, toDirectory, 5, 1},
        {"a link, the name not listed as a regular file", false, toLink("private/b.zip"), ChangedSinceListed, 0},
        {"a FIFO, the name not listed as a regular file", false, toFifo, 5, 0},
        {"removed", true, [](const TempDir&, const std::string& name) { std::filesystem::remove(name); }, 2, 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string name = dir.File("a.zip");
        WriteBytes(name, "PK");
        std::filesystem::create_directory(dir.File("private"));
        WriteBytes(dir.File("private/b.zip"), "private");
        DosDirectory directory;
        auto found = FindMatches(dir.File("*.zip"), directory).names;
        ASSERT_EQ(found.size(), 1u);
        ASSERT_TRUE(found[0].regular);
        found[0].regular = c.listedRegular;
        c.swap(dir, name);
        opens = 0;
        DosFile file;
        const FileFailure failure = OpenListedArchive(file, directory, found[0]);
        EXPECT_EQ(failure.code, c.code) << c.what;
        EXPECT_EQ(file.fd >= 0, c.code == 0) << c.what;
        EXPECT_EQ(opens, c.opens) << c.what;
        if (c.code == ChangedSinceListed) {
            EXPECT_EQ(failure.err, ELOOP) << c.what;
        }
        EXPECT_EQ(ReadBytes(dir.File("private/b.zip")), "private") << c.what;
    }
}

// The matches are opened in the directory that was listed, even when its path names another
// directory since (renamed, and a link to a private folder put in its place).
TEST(OpenListedArchive, OpensInTheDirectoryThatWasListed) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("shared"));
    std::filesystem::create_directory(dir.File("private"));
    WriteBytes(dir.File("shared/a.zip"), "shared");
    WriteBytes(dir.File("private/a.zip"), "private");
    DosDirectory directory;
    auto found = FindMatches(dir.File("shared/*.zip"), directory).names;
    ASSERT_EQ(found.size(), 1u);
    std::filesystem::rename(dir.File("shared"), dir.File("moved"));
    std::filesystem::create_directory_symlink(dir.File("private"), dir.File("shared"));
    DosFile file;
    ASSERT_EQ(OpenListedArchive(file, directory, found[0]).code, 0);
    char bytes[16] = {};
    EXPECT_EQ(std::string(bytes, ReadFile(file, bytes, sizeof bytes).count), "shared");
    CloseFile(file);
}

// A directory opened by a relative path (the working directory could not be named) is listed,
// but its matches are refused, as a relative name is.
TEST(OpenListedArchive, RefusesTheMatchesOfADirectoryThatIsNoFullPath) {
    TempDir dir;
    WriteBytes(dir.File("a.zip"), "PK");
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    DosDirectory directory;
    auto found = FindMatches("*.zip", directory).names;
    std::filesystem::current_path(here);
    ASSERT_EQ(found.size(), 1u);
    DosFile file;
    EXPECT_EQ(OpenListedArchive(file, directory, found[0]).code, 3);
    EXPECT_LT(file.fd, 0);
}

// An open archive is locked until it is closed: a second open, in this process or another, and a
// POSIX record lock taken by another program, make the open fail with 32, at once.
TEST(OpenArchiveFile, LocksTheArchiveUntilItIsClosed) {
    TempDir dir;
    const std::string name = dir.File("a.zip");
    WriteBytes(name, "PK");
    DosFile first, second;
    ASSERT_EQ(OpenArchiveFile(first, name).code, 0);
    EXPECT_EQ(OpenArchiveFile(second, name).code, SharingViolation);
    EXPECT_LT(second.fd, 0);
    CloseFile(first);
    EXPECT_EQ(OpenArchiveFile(second, name).code, 0) << "the close let the lock go";
    CloseFile(second);

    // A classic POSIX lock (lockf, fcntl F_SETLK), as other programs take one.
    int other = ::open(name.c_str(), O_RDWR);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_start = 1;
    range.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_SETLK, &range), 0);
    EXPECT_EQ(OpenArchiveFile(second, name).code, SharingViolation) << "a lock on a part of the file counts too";
    ::close(other);
}

// When the working directory cannot be named, ExpandName leaves a relative name as it is; no open
// takes such a name, so that nothing is resolved against a directory the user did not mean.
TEST(OpenArchiveFile, RefusesANameThatIsNoFullPath) {
    static int opens;
    opens = 0;
    Sys.open = [](const char* path, int flags) {
        ++opens;
        return ::open(path, flags);
    };
    DosFile file;
    for (const char* name : {"a.zip", "../a.zip", ""}) {
        EXPECT_EQ(OpenArchiveFile(file, name).code, 3) << name;
        EXPECT_EQ(OpenTextFile(file, name).code, 3) << name;
    }
    ResetFileCalls();
    EXPECT_EQ(opens, 0);
}

TEST(FileLayer, EachOperationGivesItsOwnFailure) {
    DosFile missing;
    EXPECT_EQ(OpenArchiveFile(missing, "/nonexistent-dir-for-test/x.zip").code, 3);
    TempDir dir;
    WriteBytes(dir.File("ok.zip"), "PK");
    DosFile good;
    EXPECT_FALSE(OpenArchiveFile(good, dir.File("ok.zip"))) << "a failure before it is not its own";
    char buf[8];
    const Transfer past = ReadAt(good, 100, buf, sizeof buf);  // past the end: the read transfers nothing
    EXPECT_EQ(past.count, 0u);
    EXPECT_FALSE(past.failure);
    EXPECT_FALSE(CloseFile(good));
    EXPECT_EQ(CloseFile(good).code, 6) << "closed already";
    EXPECT_EQ(ReadAt(good, 0, buf, sizeof buf).failure.code, 6);
}

// A pattern's folder that exists but cannot be listed to its end is a failure, not a folder
// without matches: no access, no descriptor left for the listing, a read of the listing that
// fails. The names found before then say nothing.
TEST(FindMatches, AFolderThatCannotBeListedFails) {
    struct Case {
        const char* what;
        void (*fault)();
        int err;
    };
    const Case cases[] = {
        {"no access", [] { Sys.open = [](const char*, int) { return errno = EACCES, -1; }; }, EACCES},
        {"no descriptor left", [] { Sys.duplicate = [](int) { return errno = EMFILE, -1; }; }, EMFILE},
        {"a failed read of the listing",
         [] {
             static int entries;
             entries = 0;
             Sys.readdir = [](DIR* listing) -> dirent* {
                 if (++entries > 2) return errno = EIO, nullptr;
                 return ::readdir(listing);
             };
         },
         EIO},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const char* name : {"a.zip", "b.zip", "c.zip"}) WriteBytes(dir.File(name), "PK");
        Restore<FileCalls> realCalls(Sys);
        c.fault();
        DosDirectory directory;
        const Listing listing = FindMatches(dir.File("*.zip"), directory);
        EXPECT_EQ(listing.failure.err, c.err) << c.what;
        EXPECT_TRUE(listing.names.empty()) << c.what;
        EXPECT_EQ(listing.folder, dir.path.string()) << c.what;
    }
}

// A signal that asks the run to end ends the listing of a folder, however large.
TEST(FindMatches, AStopEndsTheListing) {
    TempDir dir;
    for (const char* name : {"a.zip", "b.zip"}) WriteBytes(dir.File(name), "PK");
    DosDirectory directory;
    const Listing listing = FindMatches(dir.File("*.zip"), directory, [] { return 143; });
    EXPECT_EQ(listing.failure.code, Interrupted);
    EXPECT_TRUE(listing.names.empty());
}

}  // namespace

namespace {

// The barriers over many files, through the kernel's ring and through the pool, with the calls
// that can go wrong put in through the seam: a submission the kernel takes only in part, a wait
// on the ring that fails. Each barrier comes back only when every one of its files is synced, and
// counts only its own answers.
struct BarrierFiles {
    TempDir dir;
    std::vector<DosFile> files;
    std::vector<DosFile*> pointers;
    int pipeEnds[2] = {-1, -1};

    // count regular files; the file at pipeAt (if any) is a pipe, which no barrier can sync.
    explicit BarrierFiles(size_t count, size_t pipeAt = SIZE_MAX) : files(count) {
        for (size_t i = 0; i < count; ++i) {
            if (i == pipeAt) {
                EXPECT_EQ(::pipe(pipeEnds), 0);
                files[i].fd = pipeEnds[0];
                continue;
            }
            const std::string name = dir.File("f" + std::to_string(i));
            WriteBytes(name, "data");
            EXPECT_FALSE(OpenArchiveFile(files[i], name));
        }
        for (auto& file : files) pointers.push_back(&file);
    }
    ~BarrierFiles() {
        if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    }
};

// What the fakes saw.
std::vector<int> PoolSynced;  // the descriptors the pool's fdatasync calls were for
int RingSubmits = 0, RingWaits = 0;
std::mutex PoolSyncedLock;

int CountedFdatasync(int fd) {
    {
        std::lock_guard<std::mutex> hold(PoolSyncedLock);
        PoolSynced.push_back(fd);
    }
    return ::fdatasync(fd);
}

int RealEnter(int ring, unsigned submit, unsigned wait, unsigned flags) {
    return static_cast<int>(::syscall(__NR_io_uring_enter, ring, submit, wait, flags, nullptr, 0));
}

// The kernel takes one entry of a submission, then refuses to take more.
int TakesOne(int ring, unsigned submit, unsigned wait, unsigned flags) {
    if (submit > 0 && RingSubmits++ > 0) return errno = EBUSY, -1;
    return RealEnter(ring, submit > 0 ? 1 : 0, wait, flags);
}

// Every submission is taken; every wait for answers fails.
int WaitFails(int ring, unsigned submit, unsigned wait, unsigned flags) {
    if (submit == 0 && (flags & IORING_ENTER_GETEVENTS) != 0) {
        ++RingWaits;
        return errno = EINVAL, -1;
    }
    ++RingSubmits;
    return RealEnter(ring, submit, wait, flags);
}

bool RingWorksHere() {
    io_uring_params params{};
    const int ring = static_cast<int>(::syscall(__NR_io_uring_setup, 4, &params));
    if (ring < 0) return false;
    ::close(ring);
    return true;
}

void ResetBarrierFakes() {
    PoolSynced.clear();
    RingSubmits = RingWaits = 0;
}

int RefuseRing(unsigned, io_uring_params*) { return errno = ENOSYS, -1; }
// Another call that sets the ring up, so that the file layer sets it up anew for the test.
int FreshRing(unsigned entries, io_uring_params* params) {
    return static_cast<int>(::syscall(__NR_io_uring_setup, entries, params));
}

TEST(SyncFiles, ThePoolSyncsEveryFileAndNamesEachFailure) {
    Restore<FileCalls> realCalls(Sys);
    Sys.ringSetup = RefuseRing;
    Sys.fdatasync = CountedFdatasync;
    ResetBarrierFakes();
    BarrierFiles set(40, 7);
    const std::vector<FileFailure> failures = SyncFiles(set.pointers);
    ASSERT_EQ(failures.size(), 40u);
    for (size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i].err, i == 7 ? EINVAL : 0) << i;
    EXPECT_EQ(PoolSynced.size(), 40u) << "one call a file, each made before the barrier came back";
}

TEST(SyncFiles, ASubmissionTakenInPartLeavesNothingBehind) {
    if (!RingWorksHere()) GTEST_SKIP() << "the kernel refuses io_uring here";
    Restore<FileCalls> realCalls(Sys);
    Sys.ringSetup = FreshRing;
    Sys.ringEnter = TakesOne;
    Sys.fdatasync = CountedFdatasync;
    ResetBarrierFakes();
    {
        BarrierFiles set(5);
        const std::vector<FileFailure> failures = SyncFiles(set.pointers);
        for (size_t i = 0; i < failures.size(); ++i) EXPECT_FALSE(failures[i]) << i;
        // The kernel took the first; the pool synced the four it did not take, and no other.
        std::vector<int> expected;
        for (size_t i = 1; i < 5; ++i) expected.push_back(set.files[i].fd);
        std::sort(PoolSynced.begin(), PoolSynced.end());
        EXPECT_EQ(PoolSynced, expected);
    }
    // The next barrier through the ring has its own answers only: nothing was left in the ring
    // to be taken with it, so the pipe's failure is at the pipe's place and nowhere else.
    Sys.ringEnter = RealEnter;
    ResetBarrierFakes();
    BarrierFiles next(6, 2);
    const std::vector<FileFailure> failures = SyncFiles(next.pointers);
    for (size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i].err, i == 2 ? EINVAL : 0) << i;
    EXPECT_TRUE(PoolSynced.empty()) << "the ring made this barrier";
}

TEST(SyncFiles, AFailedWaitHasThePoolSyncEveryFileNotAnswered) {
    if (!RingWorksHere()) GTEST_SKIP() << "the kernel refuses io_uring here";
    Restore<FileCalls> realCalls(Sys);
    Sys.ringSetup = FreshRing;
    Sys.ringEnter = WaitFails;
    Sys.fdatasync = CountedFdatasync;
    ResetBarrierFakes();
    {
        BarrierFiles set(8, 3);
        const std::vector<FileFailure> failures = SyncFiles(set.pointers);
        EXPECT_GE(RingSubmits, 1);
        // Whatever the ring answered before the wait failed counts; every other file went through
        // the pool: each file is synced or failed, none left in doubt.
        for (size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i].err, i == 3 ? EINVAL : 0) << i;
        EXPECT_LE(PoolSynced.size(), 8u);
        if (RingWaits > 0) {
            EXPECT_FALSE(PoolSynced.empty()) << "the files not answered were synced by the pool";
        }
    }
    // The ring is given up after a failed wait: the next barrier is the pool's alone, and its
    // answers are its own, whatever the ring still held.
    ResetBarrierFakes();
    BarrierFiles next(4, 1);
    const std::vector<FileFailure> failures = SyncFiles(next.pointers);
    for (size_t i = 0; i < failures.size(); ++i) EXPECT_EQ(failures[i].err, i == 1 ? EINVAL : 0) << i;
    EXPECT_EQ(RingSubmits, 0);
    EXPECT_EQ(PoolSynced.size(), 4u);
}

}  // namespace
