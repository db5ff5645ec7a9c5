// A batch written as a group: one archive of three made to fail at each of its steps, and a signal
// during the group's barrier. The pool of threads makes the barriers here (the kernel's ring is
// refused), so that the watched archive's barrier is a call the seam sees and can fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "comment/Lines.h"
#include "console/Session.h"
#include "files/Files.h"
#include "support/Archives.h"
#include "support/TestSupport.h"
#include "support/WatchedFile.h"
#include "terminal/Terminal.h"

namespace {

const std::string Banner = "Grouped banner\r\n";
std::string Stamped() { return std::string(Signature) + Banner; }

std::string Archive(const std::string& comment) { return StoredArchive({{"a.txt", "alpha", ""}}, comment); }

int RefuseRing(unsigned, io_uring_params*) {
    errno = ENOSYS;
    return -1;
}

// A run of -b over three archives, the middle one watched; setUp chooses its faults and hooks.
struct GroupRun {
    TempDir dir;
    std::vector<std::string> names{dir.File("a.zip"), dir.File("b.zip"), dir.File("c.zip")};
    std::vector<std::string> before;
    int code = 0;

    template <typename SetUp>
    GroupRun(const std::vector<std::string>& archives, SetUp setUp) : before(archives) {
        for (size_t i = 0; i < names.size(); ++i) WriteBytes(names[i], archives[i]);
        WriteBytes(dir.File("banner.txt"), Banner);
        WatchedFile watch(names[1]);
        Sys.ringSetup = RefuseRing;
        setUp(watch);
        code = RunWithKeys({"-b", dir.File("banner.txt"), "--", names[0], names[1], names[2]}, "");
    }
    // The comment the archive's length claims, or "?" when it claims more than the file holds.
    std::string Comment(size_t i) const {
        const std::string bytes = ReadBytes(names[i]);
        const uint32_t field = EndRecordField(before[i]);
        const uint32_t length = uint8_t(bytes[field]) | (uint8_t(bytes[field + 1]) << 8);
        return field + 2 + length <= bytes.size() ? bytes.substr(field + 2, length) : "?";
    }
    bool AsItWas(size_t i) const { return ReadBytes(names[i]) == before[i]; }
    bool AsAsked(size_t i) const {
        return Comment(i) == Stamped() &&
               ReadBytes(names[i]).size() == EndRecordField(before[i]) + 2 + Stamped().size();
    }
    std::string Line(size_t i) const { return "Scanning " + names[i] + ",  "; }
};

struct GroupFault {
    const char* what;
    WatchedFile::Kind kind;
    int nth;
    bool barrier;  // a failed barrier: the archive may be damaged, as it was or as asked
};

// The middle archive of a group fails at each of its steps: the run ends with code 2 and its
// failure under its own line; the archive before it is completed, the one after it put back as it
// was and never named. Around it one archive grows and one shrinks, so that both barriers of the
// group stand on either side of the failure.
TEST(ArchiveGroup, AFailureInTheMiddleCompletesThoseBeforeAndPutsBackThoseAfter) {
    const std::string grows = Archive("old"), shrinks = Archive(std::string(200, 'o'));
    const struct {
        const char* what;
        std::string middle;
        std::vector<GroupFault> faults;
    } middles[] = {
        {"growing",
         grows,
         {{"the grown bytes", WatchedFile::Pwrite, 1, false},
          {"the barrier", WatchedFile::Fdatasync, 1, true},
          {"the bytes in place", WatchedFile::Pwrite, 2, false},
          {"the length", WatchedFile::Pwrite, 3, false},
          {"the look after the barrier", WatchedFile::Fstat, 4, false}}},
        {"shrinking",
         shrinks,
         {{"the bytes in place", WatchedFile::Pwrite, 1, false},
          {"the length", WatchedFile::Pwrite, 2, false},
          {"the barrier", WatchedFile::Fdatasync, 1, true},
          {"the cut", WatchedFile::Ftruncate, 1, false}}},
    };
    for (const auto& middle : middles) {
        for (const auto& fault : middle.faults) {
            const std::string what = std::string(middle.what) + ", " + fault.what;
            GroupRun run({grows, middle.middle, shrinks},
                         [&](WatchedFile& watch) { watch.Fail(fault.kind, fault.nth); });
            EXPECT_EQ(run.code, 2) << what << Output;
            EXPECT_NE(Output.find(run.Line(0) + "Updating  \n" + run.Line(1) + "Updating  \nUnable to write to file\n"),
                      std::string::npos)
                << what << Output;
            EXPECT_EQ(Output.find(run.Line(2)), std::string::npos)
                << what << ": the archive after it is named" << Output;
            EXPECT_TRUE(run.AsAsked(0)) << what << ": the archive before it is not completed";
            EXPECT_TRUE(run.AsItWas(2)) << what << ": the archive after it is not put back";
            if (fault.barrier)
                EXPECT_TRUE(run.AsItWas(1) || run.AsAsked(1)) << what;
            else
                EXPECT_TRUE(run.AsItWas(1)) << what << ": not put back";
            EXPECT_EQ(Output.find("may be damaged") != std::string::npos, fault.barrier) << what << Output;
        }
    }
}

// Ctrl-C while the group's barrier waits: the signals are not held then, and the run ends with 255
// once every archive of the group is complete, each line told.
TEST(ArchiveGroup, CtrlCDuringTheBarrierEndsTheRunWithEveryArchiveComplete) {
    struct sigaction before {};
    ::sigaction(SIGINT, nullptr, &before);
    InstallSignalHandlers();
    bool sent = false;
    const std::string grows = Archive("old");
    GroupRun run({grows, grows, Archive(std::string(200, 'o'))}, [&](WatchedFile& watch) {
        watch.Before(WatchedFile::Fdatasync, [&](const WatchedFile::Call& call) {
            if (call.nth != 1) return;
            sent = true;
            ::kill(::getpid(), SIGINT);  // to the process: the pool's threads block it
        });
    });
    ::sigaction(SIGINT, &before, nullptr);
    EXPECT_TRUE(sent);
    EXPECT_EQ(run.code, 255) << Output;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(Output.find(run.Line(i) + "Updating  \n"), std::string::npos) << i << Output;
        EXPECT_TRUE(run.AsAsked(i)) << i;
    }
}

// A group that a crash cut short left the new comment's bytes behind the old comment (its length
// never written): the next run with the same banner completes it; other bytes there stay refused.
TEST(ArchiveGroup, TheNewCommentsOwnBytesBehindTheOldOneAreCompleted) {
    const std::string old = "old";
    const std::string grown = Archive(old) + Stamped().substr(old.size());
    std::string tampered = grown;
    tampered.back() = 'X';
    const std::string halfOnDisk = Archive(old) + Stamped().substr(old.size(), 10) + std::string(39, '\0');
    GroupRun run({grown, halfOnDisk, tampered}, [](WatchedFile&) {});
    EXPECT_EQ(run.code, 3) << Output;
    EXPECT_EQ(run.Comment(0), Stamped());
    EXPECT_EQ(run.Comment(1), Stamped());
    EXPECT_TRUE(run.AsItWas(2));
    EXPECT_NE(Output.find(run.Line(2) + "Data behind the comment.\n"), std::string::npos) << Output;
}

}  // namespace
