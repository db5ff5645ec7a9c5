// Faults injected through the file layer's system-call seam into a whole banner run: reads that
// fail part-way through the walk, the comment read and the banner read, and an archive
// that another process cuts short. The calls are counted, not placed, so the tests hold however
// the walk reads: the Nth call on the file fails, for every N the clean run makes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "comment/Lines.h"
#include "files/Files.h"
#include "support/TestSupport.h"
#include "support/WatchedFile.h"

namespace {

const std::string Banner = "Injected banner\r\n";
const std::string Stamped = std::string(Signature) + Banner;

// A banner run over one archive with the seam in place; setUp chooses the faults. The seam is gone
// when the run is: what it counted stays.
struct BannerRun {
    TempDir dir;
    std::string archive = dir.File("a.zip");
    int code = 0;
    int preads = 0, pwrites = 0;

    template <typename SetUp>
    BannerRun(const std::string& bytes, SetUp setUp) {
        WriteBytes(archive, bytes);
        WriteBytes(dir.File("banner.txt"), Banner);
        WatchedFile watch(archive);
        setUp(watch);
        code = RunWithKeys({archive, dir.File("banner.txt")}, "");
        preads = watch.Count(WatchedFile::Pread);
        pwrites = watch.Count(WatchedFile::Pwrite);
    }
    bool Says(const std::string& text) const { return Output.find(text) != std::string::npos; }
};

const auto NoFault = [](WatchedFile&) {};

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
        BannerRun clean(a.bytes, NoFault);
        EXPECT_EQ(clean.code, 0) << a.what << Output;
        EXPECT_TRUE(clean.Says("Updating")) << a.what;
        EXPECT_EQ(ArchiveComment(ReadBytes(clean.archive)), Stamped) << a.what;
        EXPECT_GT(clean.preads, 0) << a.what;
    }
}

// A read of the archive that fails at any point, with an error: the archive is skipped with "Error
// reading file...", the run goes on (code 0) and nothing is written. A read that brings no bytes,
// as if the file ended there, is no error: what the other search reached is stamped, whole, or the
// archive is skipped untouched.
TEST(InjectedFaults, AFailedArchiveReadSkipsTheArchiveUntouched) {
    for (const auto& a : Archives) {
        const int reads = BannerRun(a.bytes, NoFault).preads;
        for (bool shortRead : {false, true}) {
            std::set<std::string> outcomes;
            for (int n = 1; n <= reads; ++n) {
                BannerRun run(a.bytes, [&](WatchedFile& watch) {
                    watch.Fail(WatchedFile::Pread, n, shortRead ? WatchedFile::ShortRead : EIO);
                });
                std::string what = std::string(a.what) + (shortRead ? ", short read " : ", failed read ") +
                                   std::to_string(n) + " of " + std::to_string(reads);
                // A failed read is an error (2); a short one a skip (3), unless the search stamps.
                EXPECT_EQ(run.code, run.Says("Updating") ? 0 : shortRead ? 3 : 2) << what << Output;
                if (run.Says("Updating")) {
                    EXPECT_TRUE(shortRead) << what << ": stamped after a failed read";
                    EXPECT_EQ(ArchiveComment(ReadBytes(run.archive)), Stamped) << what;
                    outcomes.insert("stamped");
                    continue;
                }
                EXPECT_TRUE(ReadBytes(run.archive) == a.bytes) << what;
                // A short read before the write (the file seems shorter than when it was opened)
                // leaves the archive alone as changed meanwhile.
                EXPECT_TRUE(run.Says("Error reading file...") || (shortRead && (run.Says("Unable to find comment.") ||
                                                                                run.Says("Changed while being read."))))
                    << what << Output;
                outcomes.insert("skipped");
            }
            // A failed read always skips; a short first read (the walk's) leaves the record to the
            // search, which stamps it.
            if (shortRead) {
                EXPECT_EQ(outcomes.count("stamped"), 1u) << a.what;
            } else {
                EXPECT_EQ(outcomes, std::set<std::string>{"skipped"}) << a.what;
            }
        }
    }
}

// A signal interrupting every read, write and barrier (EINTR) costs nothing: each call is made
// again.
TEST(InjectedFaults, InterruptedCallsAreMadeAgain) {
    for (const auto& a : Archives) {
        BannerRun run(a.bytes, [](WatchedFile& watch) { watch.InterruptEveryCall(); });
        EXPECT_EQ(run.code, 0) << a.what << Output;
        EXPECT_EQ(ArchiveComment(ReadBytes(run.archive)), Stamped) << a.what;
    }
}

// The archive shrinks after the walk, before the search reads its tail (another process cut it):
// the search comes up short, the comment read after it too, the archive is skipped, and nothing
// is written into what is left.
TEST(InjectedFaults, AnArchiveCutShortBetweenItsReadsIsSkipped) {
    // The longest comment behind an entry larger than a small read: the tail is read apart from
    // the bytes in front of it, and the file is cut in between.
    const std::string bytes = StoredArchive({{"a.txt", std::string(20000, 'a'), ""}}, std::string(65535, 'c'));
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
        bool shrunk = false;
        BannerRun run(bytes, [&](WatchedFile& watch) {
            // The walk reads from byte 0, then the tail, where it finds the end record.
            watch.Before(WatchedFile::Pread, [&](const WatchedFile::Call& call) {
                if (shrunk || call.at == 0) return;
                EXPECT_EQ(::truncate(watch.Path().c_str(), cut.size), 0);  // as another process would
                shrunk = true;
            });
        });
        EXPECT_TRUE(shrunk) << cut.what << ": the tail was never read after the walk";
        EXPECT_EQ(run.code, 3) << cut.what << Output;  // cut short, no call failed: a skip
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
            WatchedFile watch(name);
            watch.Fail(fromPipe ? WatchedFile::Read : WatchedFile::Pread, n);
            // The pipe opens at once while its writer is still there; closed then, the reader sees
            // where the data ends.
            watch.Before(WatchedFile::Read, [&](const WatchedFile::Call&) {
                if (ends[1] >= 0) ::close(std::exchange(ends[1], -1));
            });
            int code = RunWithKeys({dir.File("a.zip"), name}, "");
            for (int end : ends)
                if (end >= 0) ::close(end);
            std::string what = std::string(fromPipe ? "pipe" : "file") + ", read " + std::to_string(n);
            EXPECT_EQ(code, 2) << what << Output;
            EXPECT_NE(Output.find("\nERROR (#30) Reading file.\n"), std::string::npos) << what << Output;
            EXPECT_EQ(Output.find("Scanning"), std::string::npos) << what;
            EXPECT_TRUE(ReadBytes(dir.File("a.zip")) == archive) << what;
        }
    }
}

}  // namespace
