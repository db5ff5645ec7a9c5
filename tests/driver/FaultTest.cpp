// Faults injected through the file layer's system-call seam into a whole banner run: reads and
// seeks that fail part-way through the walk, the comment read and the banner read, and an archive
// that another process cuts short. The calls are counted, not placed, so the tests hold however
// the walk reads: the Nth call on the file fails, for every N the clean run makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "comment/Lines.h"
#include "files/Files.h"
#include "support/TestSupport.h"

namespace {

constexpr int Never = 0;

// The seam's state: which file is watched, how many calls of each kind it got, which one fails.
std::string Watched;
int WatchedFd = -1;
int Preads = 0, Reads = 0, Seeks = 0, Pwrites = 0;
int FailPread = Never, FailRead = Never, FailSeek = Never;
int FailErrno = EIO;
bool FailShort = false;     // the failing read returns 0 bytes (the file seems to end) instead of an error
bool InterruptAll = false;  // every read and write is first interrupted by a signal (EINTR)
uint32_t ShrinkAt = 0;      // the first read at or beyond this position cuts the file first
uint32_t ShrinkTo = 0;
bool Shrunk = false;
bool Interrupted = false;  // the call in progress got its EINTR already
int PipeWriter = -1;       // a pipe's write end, closed once the watched pipe is open

int OpenWatched(const char* path, int flags) {
    int fd = ::open(path, flags);  // a pipe opens at once while its writer is still there
    if (Watched == path) {
        WatchedFd = fd;
        if (PipeWriter >= 0) ::close(PipeWriter);  // the reader then sees where the data ends
        PipeWriter = -1;
    }
    return fd;
}

// An EINTR before every call, once: the call is then made again.
bool InterruptFirst() {
    if (!InterruptAll) return false;
    Interrupted = !Interrupted;
    if (Interrupted) errno = EINTR;
    return Interrupted;
}

ssize_t FailedRead() {
    if (FailShort) return 0;
    errno = FailErrno;
    return -1;
}

ssize_t PreadWatched(int fd, void* buf, size_t count, off_t offset) {
    if (fd == WatchedFd) {
        if (InterruptFirst()) return -1;
        if (++Preads == FailPread) return FailedRead();
        if (ShrinkAt != 0 && !Shrunk && offset >= off_t(ShrinkAt)) {
            EXPECT_EQ(::ftruncate(fd, ShrinkTo), 0);  // as if another process cut the file here
            Shrunk = true;
        }
    }
    return ::pread(fd, buf, count, offset);
}

ssize_t ReadWatched(int fd, void* buf, size_t count) {
    if (fd == WatchedFd) {
        if (InterruptFirst()) return -1;
        if (++Reads == FailRead) return FailedRead();
    }
    return ::read(fd, buf, count);
}

ssize_t PwriteWatched(int fd, const void* buf, size_t count, off_t offset) {
    if (fd == WatchedFd) {
        if (InterruptFirst()) return -1;
        ++Pwrites;
    }
    return ::pwrite(fd, buf, count, offset);
}

int SeekWatched(int fd, uint64_t) {
    if (fd == WatchedFd && ++Seeks == FailSeek) {
        errno = ESPIPE;
        return -1;
    }
    return 0;
}

// Watches the file named path: from now on its calls are counted, and the chosen ones fail.
void Watch(const std::string& path) {
    Watched = path;
    WatchedFd = -1;
    Preads = Reads = Seeks = Pwrites = 0;
    FailPread = FailRead = FailSeek = Never;
    FailErrno = EIO;
    FailShort = InterruptAll = Interrupted = Shrunk = false;
    ShrinkAt = ShrinkTo = 0;
    Sys.open = OpenWatched;
    Sys.pread = PreadWatched;
    Sys.read = ReadWatched;
    Sys.pwrite = PwriteWatched;
    Sys.seek = SeekWatched;
}

const std::string Banner = "Injected banner\r\n";
const std::string Stamped = std::string(Signature) + Banner;

// A banner run over one archive, with the faults chosen by setUp after Watch.
struct BannerRun {
    TempDir dir;
    std::string archive = dir.File("a.zip");
    std::string banner = dir.File("banner.txt");
    int code = 0;

    template <typename SetUp>
    BannerRun(const std::string& bytes, SetUp setUp, const std::string& watched = "") {
        WriteBytes(archive, bytes);
        WriteBytes(banner, Banner);
        Watch(watched.empty() ? archive : watched);
        setUp();
        code = RunWithKeys({archive, banner}, "");
        ResetFileCalls();
    }
    bool Says(const std::string& text) const { return Output.find(text) != std::string::npos; }
};

struct ArchiveCase {
    const char* what;
    std::string bytes;
};

// A few entries and a short comment, which the walk's own reads may already hold; and the longest
// comment there is, which no read of the walk holds whole.
const ArchiveCase Archives[] = {
    {"short comment",
     StoredArchive({{"a.txt", "alpha", ""}, {"b.txt", std::string(3000, 'b'), "note"}, {"c", "", ""}}, "old comment")},
    {"65535-byte comment", StoredArchive({{"a.txt", "alpha", ""}}, std::string(65535, 'c'))},
};

TEST(InjectedFaults, TheCleanRunStampsEveryArchive) {
    // What the counts below are taken from: the same runs without a fault.
    for (const auto& a : Archives) {
        BannerRun clean(a.bytes, [] {});
        EXPECT_EQ(clean.code, 0) << a.what << Output;
        EXPECT_TRUE(clean.Says("Updating")) << a.what;
        EXPECT_EQ(ArchiveComment(ReadBytes(clean.archive)), Stamped) << a.what;
        EXPECT_GT(Preads, 0) << a.what;
        EXPECT_GT(Seeks, 0) << a.what;
    }
}

// A read of the archive that fails (an error, or no bytes as if the file ended there) at any
// point: a walk that cannot go on reports "Unable to find comment.", a comment that cannot be read
// whole "Error reading file..."; either way the run goes on (code 0) and nothing is written.
TEST(InjectedFaults, AFailedArchiveReadSkipsTheArchiveUntouched) {
    for (const auto& a : Archives) {
        BannerRun clean(a.bytes, [] {});
        const int reads = Preads;
        for (bool shortRead : {false, true}) {
            std::set<std::string> outcomes;
            for (int n = 1; n <= reads; ++n) {
                BannerRun run(a.bytes, [&] {
                    FailPread = n;
                    FailShort = shortRead;
                });
                std::string what = std::string(a.what) + (shortRead ? ", short read " : ", failed read ") +
                                   std::to_string(n) + " of " + std::to_string(reads);
                EXPECT_EQ(run.code, 0) << what << Output;
                EXPECT_TRUE(ReadBytes(run.archive) == a.bytes) << what;
                EXPECT_FALSE(run.Says("Updating")) << what;
                bool walk = run.Says("Unable to find comment."), comment = run.Says("Error reading file...");
                EXPECT_TRUE(walk != comment) << what << Output;
                if (n == 1) {
                    EXPECT_TRUE(walk) << what << ": the first read belongs to the walk";
                }
                outcomes.insert(walk ? "walk" : "comment");
            }
            // The walk cannot hold a comment that fills a whole window: its last reads are the
            // comment's.
            if (a.bytes.size() > 65535) {
                EXPECT_EQ(outcomes, (std::set<std::string>{"walk", "comment"})) << a.what;
            }
        }
    }
}

// A failed seek: in the walk it ends the walk; before the comment is read it is fatal with the
// failure message and code 2; before a part of the comment is written, the same with
// "Seeking...". A seek that fails before any write leaves the archive as it was; one between the
// writes leaves what was written, but never the new length in front of missing bytes.
TEST(InjectedFaults, AFailedSeekIsReported) {
    for (const auto& a : Archives) {
        BannerRun clean(a.bytes, [] {});
        const int seeks = Seeks;
        const uint32_t field = EndRecordField(a.bytes);
        std::set<std::string> outcomes;
        for (int n = 1; n <= seeks; ++n) {
            BannerRun run(a.bytes, [&] { FailSeek = n; });
            std::string what = std::string(a.what) + ", seek " + std::to_string(n) + " of " + std::to_string(seeks);
            std::string after = ReadBytes(run.archive);
            if (run.Says("Unable to find comment.")) {
                EXPECT_EQ(run.code, 0) << what;
                outcomes.insert("walk");
            } else if (run.Says("Updating")) {
                EXPECT_EQ(run.code, 2) << what;
                EXPECT_TRUE(run.Says("\nERROR (#25) Seeking... file.\n")) << what << Output;
                outcomes.insert("write");
            } else {
                EXPECT_EQ(run.code, 2) << what;
                EXPECT_TRUE(run.Says(",  \nERROR (#25) Seeking file.\n")) << what << Output;
                outcomes.insert("read");
            }
            if (Pwrites == 0) {
                EXPECT_TRUE(after == a.bytes) << what;
            } else {
                EXPECT_EQ(after.compare(0, field + 2, a.bytes, 0, field + 2), 0) << what << ": the old length stands";
            }
        }
        // Every kind was met: the longest comment is read after the walk, whatever it holds.
        std::set<std::string> expected{"walk", "write"};
        if (a.bytes.size() > 65535) expected.insert("read");
        EXPECT_TRUE(std::includes(outcomes.begin(), outcomes.end(), expected.begin(), expected.end())) << a.what;
    }
}

// A signal interrupting every read and write (EINTR) costs nothing: each call is made again.
TEST(InjectedFaults, InterruptedCallsAreMadeAgain) {
    for (const auto& a : Archives) {
        BannerRun run(a.bytes, [] { InterruptAll = true; });
        EXPECT_EQ(run.code, 0) << a.what << Output;
        EXPECT_EQ(ArchiveComment(ReadBytes(run.archive)), Stamped) << a.what;
    }
}

// The archive shrinks after the walk, before its comment is read (another process cut it): the
// read comes up short, the archive is skipped, and nothing is written into what is left.
TEST(InjectedFaults, AnArchiveCutShortAfterTheWalkIsSkipped) {
    // The longest comment: no read of the walk holds it whole, so it is read after the walk.
    const std::string bytes = StoredArchive({{"a.txt", "alpha", ""}}, std::string(65535, 'c'));
    const uint32_t field = EndRecordField(bytes);
    const struct {
        const char* what;
        uint32_t size;
    } cuts[] = {
        {"inside the comment", field + 2 + 1000},
        {"inside the length field", field + 1},
        {"inside the end record", field - 10},
    };
    for (const auto& cut : cuts) {
        BannerRun run(bytes, [&] {
            ShrinkAt = field;  // the walk stops at the end record: reads from here on are the comment's
            ShrinkTo = cut.size;
        });
        EXPECT_TRUE(Shrunk) << cut.what << ": the comment was never read after the walk";
        EXPECT_EQ(run.code, 0) << cut.what << Output;
        EXPECT_TRUE(run.Says("Scanning " + run.archive + ",  Error reading file...\n")) << cut.what << Output;
        EXPECT_TRUE(ReadBytes(run.archive) == bytes.substr(0, cut.size)) << cut.what;
    }
}

// A banner file read that fails part-way, from a file and from a pipe: "ERROR (#30) Reading
// file." and code 2, before any archive is opened.
TEST(InjectedFaults, AFailedBannerReadEndsTheRunBeforeAnyArchive) {
    // Three blocks of the banner reader.
    std::string banner;
    for (int i = 0; i < 10; ++i) banner += std::string(1000, static_cast<char>('a' + i)) + "\r\n";
    const std::string archive = StoredArchive({{"a.txt", "alpha", ""}}, "old");
    for (bool fromPipe : {false, true}) {
        for (int n = 1; n <= 3; ++n) {
            TempDir dir;
            WriteBytes(dir.File("a.zip"), archive);
            int ends[2] = {-1, -1};
            std::string name = dir.File("banner.txt");
            if (fromPipe) {
                ASSERT_EQ(::pipe(ends), 0);
                ASSERT_EQ(::write(ends[1], banner.data(), banner.size()), ssize_t(banner.size()));
                name = "/proc/self/fd/" + std::to_string(ends[0]);
            } else {
                WriteBytes(name, banner);
            }
            Watch(name);
            PipeWriter = ends[1];
            (fromPipe ? FailRead : FailPread) = n;
            int code = RunWithKeys({dir.File("a.zip"), name}, "");
            ResetFileCalls();
            if (fromPipe) ::close(ends[0]);
            std::string what = std::string(fromPipe ? "pipe" : "file") + ", read " + std::to_string(n);
            EXPECT_EQ(code, 2) << what << Output;
            EXPECT_NE(Output.find("\nERROR (#30) Reading file.\n"), std::string::npos) << what << Output;
            EXPECT_EQ(Output.find("Scanning"), std::string::npos) << what;
            EXPECT_TRUE(ReadBytes(dir.File("a.zip")) == archive) << what;
        }
    }
}

}  // namespace
