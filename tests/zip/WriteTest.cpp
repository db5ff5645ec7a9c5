// The comment write as the file system sees it: the calls made on the archive, recorded through the
// file layer's seam, in their order, with the barriers where the size changes and the signals held;
// each call made to fail once; what the write refuses (a change meanwhile, data behind the comment);
// the lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Session.h"
#include "files/Files.h"
#include "support/TestSupport.h"
#include "support/WatchedFile.h"
#include "terminal/Terminal.h"

namespace {

const std::string Banner = "Injected banner\r\n";
// What the archive holds afterwards (52 bytes).
std::string Stamped() { return std::string(Signature) + Banner; }

// The writes in words: "length" for the length field, else the part of the comment field written
// ("bytes 3-52": from byte 3 to byte 52 of the comment); "sync"; "cut at 52".
std::string Words(const std::vector<WatchedFile::Call>& calls, uint64_t field) {
    std::string words;
    for (const auto& call : calls) {
        const uint64_t at = call.at - field - 2;
        std::string word;
        switch (call.kind) {
            case WatchedFile::Pwrite:
                word =
                    call.at == field ? "length" : "bytes " + std::to_string(at) + "-" + std::to_string(at + call.count);
                break;
            case WatchedFile::Fdatasync: word = "sync"; break;
            case WatchedFile::Ftruncate: word = "cut at " + std::to_string(at); break;
            default: continue;
        }
        words += (words.empty() ? "" : ", ") + word;
    }
    return words;
}

bool EndingSignalsHeld() {
    sigset_t held;
    ::sigprocmask(SIG_BLOCK, nullptr, &held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGUSR1})
        if (!sigismember(&held, signal)) return false;
    return true;
}

// A run over one archive with the seam in place; setUp chooses the faults. The seam is gone when
// the run is: what it saw stays.
struct WriteRun {
    TempDir dir;
    std::string archive = dir.File("a.zip");
    std::string before;
    uint64_t field = 0;  // the archive's comment-length field
    int code = 0;
    std::string calls;             // the writes, barriers and cuts made on the archive, in words
    bool signalsHeld = true;       // every write and cut ran with the ending signals held
    bool barrierWaitsFree = true;  // every barrier ran with them let through: it may take long

    template <typename SetUp>
    WriteRun(const std::string& bytes, SetUp setUp, const std::string& keys = "", bool edit = false)
        : before(bytes), field(EndRecordField(bytes)) {
        WriteBytes(archive, bytes);
        WriteBytes(dir.File("banner.txt"), Banner);
        WatchedFile watch(archive);
        for (auto kind : {WatchedFile::Pwrite, WatchedFile::Ftruncate})
            watch.Before(kind, [this](const WatchedFile::Call&) { signalsHeld = signalsHeld && EndingSignalsHeld(); });
        watch.Before(WatchedFile::Fdatasync,
                     [this](const WatchedFile::Call&) { barrierWaitsFree = barrierWaitsFree && !EndingSignalsHeld(); });
        setUp(watch);
        code = edit ? RunWithKeys({archive}, keys) : RunWithKeys({archive, dir.File("banner.txt")}, "");
        calls = Words(watch.Calls(), field);
    }
    std::string After() const { return ReadBytes(archive); }
    bool Says(const std::string& text) const { return Output.find(text) != std::string::npos; }
};

const auto NoFault = [](WatchedFile&) {};

uint32_t LengthAt(const std::string& bytes, uint64_t field) {
    return uint8_t(bytes[field]) | (uint8_t(bytes[field + 1]) << 8);
}

// The archive's comment as its length field claims it; "" when the field claims more than the
// file holds (readers call that a truncated comment).
std::string ClaimedComment(const std::string& bytes, uint64_t field, bool& fits) {
    uint32_t length = LengthAt(bytes, field);
    fits = field + 2 + length <= bytes.size();
    return fits ? bytes.substr(field + 2, length) : "";
}

const std::string Entries = "alpha";
std::string Archive(const std::string& comment, const std::string& behind = "") {
    return StoredArchive({{"a.txt", Entries, ""}}, comment) + behind;
}

struct OrderCase {
    const char* what;
    std::string archive;
    const char* calls;
    std::string after;  // the file afterwards, from the comment field on
};

// The barrier stands exactly where the size changes: behind the bytes that grow the file and
// before the bytes and the length written in place; behind the length and before the cut. Where
// the size stays, there is none. The signals are held while bytes are written and cut, and let
// through while a barrier waits.
TEST(CommentWrite, BarriersStandWhereTheSizeChanges) {
    const std::string zeros(100, '\0');
    const OrderCase cases[] = {
        {"a longer comment that ends the file", Archive("old"), "bytes 3-52, sync, bytes 0-3, length",
         Le16(52) + Stamped()},
        {"a shorter comment that ends the file", Archive(std::string(200, 'o')), "bytes 0-52, length, sync, cut at 52",
         Le16(52) + Stamped()},
        {"a comment of the same length", Archive(std::string(52, 'o')), "bytes 0-52, length", Le16(52) + Stamped()},
        {"a longer comment over zero padding that holds it", Archive("old", zeros), "bytes 0-52, length",
         Le16(52) + Stamped() + zeros.substr(49)},
        {"a longer comment beyond the zero padding", Archive("old", zeros.substr(0, 10)),
         "bytes 13-52, sync, bytes 0-13, length", Le16(52) + Stamped()},
        {"a shorter comment with data behind it", Archive(std::string(200, 'o'), "DATA"), "bytes 0-52, length",
         Le16(52) + Stamped() + std::string(148, 'o') + "DATA"},
    };
    for (const auto& c : cases) {
        WriteRun run(c.archive, NoFault);
        EXPECT_EQ(run.code, 0) << c.what << Output;
        EXPECT_TRUE(run.Says("Scanning " + run.archive + ",  Updating  \n")) << c.what << Output;
        EXPECT_EQ(run.calls, c.calls) << c.what;
        EXPECT_TRUE(run.signalsHeld) << c.what;
        EXPECT_TRUE(run.barrierWaitsFree) << c.what;
        std::string after = run.After();
        EXPECT_EQ(after.substr(0, run.field), c.archive.substr(0, run.field)) << c.what;
        EXPECT_EQ(after.substr(run.field), c.after) << c.what;
    }
}

struct FaultCase {
    const char* what;
    std::string archive;
    WatchedFile::Kind kind;
    int nth;
    const char* says;  // the end of the output
    int code;
    bool stamped;  // the new comment stands (else the archive is byte for byte as it was)
};

// Every call of the write made to fail once, and the looks at the archive: a failure once the
// write has begun follows "Updating" with "Unable to write to file" and code 2, and the archive is
// put back as it was. A failed barrier may have let the system drop pages already, and a failed
// close leaves nothing to put back through: one more line says the archive may be damaged.
TEST(CommentWrite, EveryFailingCallIsReportedAndPutBack) {
    const std::string grows = Archive("old"), shrinks = Archive(std::string(200, 'o'));
    const std::string unable = "Updating  \nUnable to write to file\n";
    const std::string damaged = unable + "The archive may be damaged.\n";
    const FaultCase cases[] = {
        {"growing: the grown bytes", grows, WatchedFile::Pwrite, 1, unable.c_str(), 2, false},
        {"growing: the barrier", grows, WatchedFile::Fdatasync, 1, damaged.c_str(), 2, false},
        {"growing: the bytes in place", grows, WatchedFile::Pwrite, 2, unable.c_str(), 2, false},
        {"growing: the length", grows, WatchedFile::Pwrite, 3, unable.c_str(), 2, false},
        {"shrinking: the bytes in place", shrinks, WatchedFile::Pwrite, 1, unable.c_str(), 2, false},
        {"shrinking: the length", shrinks, WatchedFile::Pwrite, 2, unable.c_str(), 2, false},
        {"shrinking: the barrier", shrinks, WatchedFile::Fdatasync, 1, damaged.c_str(), 2, false},
        {"shrinking: the cut", shrinks, WatchedFile::Ftruncate, 1, unable.c_str(), 2, false},
        {"the close after the write", grows, WatchedFile::Close, 1, damaged.c_str(), 2, true},
        {"the look at the open", grows, WatchedFile::Fstat, 1, ",  \nERROR (#30) Opening file.\n", 2, false},
        {"the second look, before the write", grows, WatchedFile::Fstat, 2, ",  Error reading file...\n", 2, false},
        {"growing: the look behind the grown bytes", grows, WatchedFile::Fstat, 3, unable.c_str(), 2, false},
        {"growing: the look after the barrier", grows, WatchedFile::Fstat, 4, unable.c_str(), 2, false},
        {"shrinking: the look behind the length", shrinks, WatchedFile::Fstat, 3, unable.c_str(), 2, false},
        {"shrinking: the look after the barrier", shrinks, WatchedFile::Fstat, 4, unable.c_str(), 2, false},
    };
    for (const auto& c : cases) {
        WriteRun run(c.archive, [&](WatchedFile& watch) { watch.Fail(c.kind, c.nth); });
        const std::string after = run.After();
        EXPECT_EQ(run.code, c.code) << c.what << Output;
        EXPECT_TRUE(Output.size() >= strlen(c.says) &&
                    Output.compare(Output.size() - strlen(c.says), std::string::npos, c.says) == 0)
            << c.what << Output;
        if (c.stamped) {
            bool fits = false;
            EXPECT_EQ(ClaimedComment(after, run.field, fits), Stamped()) << c.what;
            EXPECT_TRUE(fits) << c.what << ": the length claims more than the file holds";
        } else {
            EXPECT_TRUE(after == c.archive) << c.what << ": not put back";
        }
    }
}

// Putting back fails too (the disk refuses every write after the first): the length never claims
// more than the file holds, and the last line says the archive may be damaged.
TEST(CommentWrite, APutBackThatFailsSaysSo) {
    const std::string shrinks = Archive(std::string(200, 'o'));
    WriteRun run(shrinks, [](WatchedFile& watch) {
        watch.Before(WatchedFile::Pwrite, [&watch](const WatchedFile::Call& call) {
            if (call.nth >= 2) watch.Fail(WatchedFile::Pwrite, call.nth, ENOSPC);
        });
    });
    EXPECT_EQ(run.code, 2) << Output;
    EXPECT_TRUE(run.Says("Updating  \nUnable to write to file\nThe archive may be damaged.\n")) << Output;
    bool fits = false;
    ClaimedComment(run.After(), run.field, fits);
    EXPECT_TRUE(fits) << "the length claims more than the file holds";
}

// A close that fails after nothing was written is ignored, as it always was.
TEST(CommentWrite, AFailedCloseOfAnArchiveNotWrittenIsIgnored) {
    WriteRun run("no archive at all", [](WatchedFile& watch) { watch.Fail(WatchedFile::Close, 1); });
    EXPECT_EQ(run.code, 3) << Output;  // the skip, not the close
    EXPECT_TRUE(run.Says(",  Unable to find comment.\n")) << Output;
}

// A signal that comes while the comment is written waits until the write is done, then ends
// the program with its code: the archive is whole.
TEST(CommentWrite, ASignalDuringTheWriteWaitsForItsEnd) {
    struct sigaction before[3];
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], nullptr, &before[i]);
    InstallSignalHandlers();
    bool raised = false;
    WriteRun run(Archive(std::string(200, 'o')), [&](WatchedFile& watch) {
        watch.Before(WatchedFile::Pwrite, [&](const WatchedFile::Call& call) {
            if (call.nth != 1) return;
            raised = true;
            ::raise(SIGTERM);  // held: it is not handled yet
        });
    });
    for (int i = 0; i < 3; ++i) ::sigaction(signals[i], &before[i], nullptr);
    EXPECT_TRUE(raised);
    EXPECT_EQ(run.code, 128 + SIGTERM) << Output;
    EXPECT_EQ(run.calls, "bytes 0-52, length, sync, cut at 52");
    EXPECT_TRUE(run.Says("Updating  \n")) << Output;
    bool fits = false;
    EXPECT_EQ(ClaimedComment(run.After(), run.field, fits), Stamped());
    EXPECT_EQ(run.After().size(), run.field + 2 + Stamped().size());
}

// Another program's writes, made without a lock; each gives what the archive holds afterwards.
using Writer = std::string (*)(const std::string& archive);

std::string AppendToArchive(const std::string& archive) {
    std::string changed = ReadBytes(archive) + "appended";
    WriteBytes(archive, changed);
    return changed;
}

std::string ChangeArchiveInPlace(const std::string& archive) {
    EXPECT_TRUE(WaitPastFileTimes(archive));
    std::string changed = ReadBytes(archive);
    changed[35] = 'A';  // the first byte of the entry's data
    int fd = ::open(archive.c_str(), O_WRONLY);
    EXPECT_EQ(::pwrite(fd, "A", 1, 35), 1);
    ::close(fd);
    return changed;
}

// A run's setUp: the writer acts before the first call of kind on the archive (the first read, the
// first barrier); what it left goes into changedTo.
auto WritesBefore(WatchedFile::Kind kind, Writer writer, std::string& changedTo) {
    return [kind, writer, &changedTo](WatchedFile& watch) {
        watch.Before(kind, [&watch, writer, &changedTo](const WatchedFile::Call& call) {
            if (call.nth == 1) changedTo = writer(watch.Path());
        });
    };
}

// Another program writes to the archive (without a lock) between its open and the write: by
// appending (the size changes) or by changing bytes in place (only the times do). The archive is
// left as that program left it; banner mode skips it, edit mode refuses the save with code 2.
TEST(CommentWrite, AnArchiveChangedMeanwhileIsLeftAsItIs) {
    const std::string bytes = Archive("old");
    struct Change {
        const char* what;
        Writer act;
    };
    const Change changes[] = {
        {"appended to", AppendToArchive},
        {"changed in place", ChangeArchiveInPlace},
    };
    for (const auto& change : changes) {
        std::string changedTo;
        WriteRun banner(bytes, WritesBefore(WatchedFile::Pread, change.act, changedTo));
        EXPECT_EQ(banner.code, 3) << change.what << Output;
        EXPECT_TRUE(banner.Says("Scanning " + banner.archive + ",  Changed while being read.\n"))
            << change.what << Output;
        EXPECT_FALSE(banner.Says("Updating")) << change.what;
        EXPECT_TRUE(banner.After() == changedTo) << change.what;
        EXPECT_EQ(banner.calls, "") << change.what;

        WriteRun edit(bytes, WritesBefore(WatchedFile::Pread, change.act, changedTo), "New" + keys::F10, true);
        EXPECT_EQ(edit.code, 2) << change.what << Output;
        EXPECT_NE(ScreenRowText(25).find("Changed while being read."), std::string::npos)
            << change.what << ScreenRowText(25);
        EXPECT_TRUE(edit.After() == changedTo) << change.what;
        EXPECT_EQ(edit.calls, "") << change.what;
    }
}

// Another program writes to the archive (without a lock) while the barrier waits for the disk:
// the write stops there, so that nothing that program wrote is written over or cut off. The
// length on the archive is then the old one in front of the old comment (growing), or the new one
// in front of the new comment (shrinking, the old tail not cut off): either fits the file.
TEST(CommentWrite, AWriterDuringTheBarrierIsNeitherWrittenOverNorCutOff) {
    struct Case {
        const char* what;
        std::string archive;
        const char* calls;
        Writer act;
    };
    const Case cases[] = {
        {"growing, appended to", Archive("old"), "bytes 3-52, sync", AppendToArchive},
        {"growing, changed in place", Archive("old"), "bytes 3-52, sync", ChangeArchiveInPlace},
        {"shrinking, appended to", Archive(std::string(200, 'o')), "bytes 0-52, length, sync", AppendToArchive},
        {"shrinking, changed in place", Archive(std::string(200, 'o')), "bytes 0-52, length, sync",
         ChangeArchiveInPlace},
    };
    for (const auto& c : cases) {
        std::string changedTo;
        WriteRun banner(c.archive, WritesBefore(WatchedFile::Fdatasync, c.act, changedTo));
        EXPECT_EQ(banner.code, 3) << c.what << Output;
        // The write had begun: "Updating" says so, the reason it stopped follows.
        EXPECT_TRUE(banner.Says("Scanning " + banner.archive + ",  Updating  \nChanged while being read.\n"))
            << c.what << Output;
        EXPECT_EQ(banner.calls, c.calls) << c.what;
        EXPECT_TRUE(banner.After() == changedTo) << c.what;
        bool fits = false;
        ClaimedComment(banner.After(), banner.field, fits);
        EXPECT_TRUE(fits) << c.what;

        WriteRun edit(c.archive, WritesBefore(WatchedFile::Fdatasync, c.act, changedTo), "X" + keys::F10, true);
        EXPECT_EQ(edit.code, 2) << c.what << Output;
        EXPECT_NE(ScreenRowText(25).find("Changed while being read."), std::string::npos) << c.what;
        EXPECT_TRUE(edit.After() == changedTo) << c.what;
    }
}

struct BehindCase {
    const char* what;
    std::string behind;  // the bytes behind the old comment "old"
    bool longer;         // the banner is longer than the old comment (else shorter)
    bool written;
};

// Bytes behind the old comment: a longer comment may cover zero padding, never anything else
// (skipped in banner mode, refused in edit mode, byte for byte as it was); a shorter one leaves
// them where they are.
TEST(CommentWrite, DataBehindTheCommentIsNeverCovered) {
    const BehindCase cases[] = {
        {"data, a longer comment", "trailer bytes", true, false},
        {"zeros then data within the comment's reach", std::string(20, '\0') + "x", true, false},
        {"zeros then data beyond the comment's reach", std::string(60, '\0') + "DATA", true, true},
        {"zero padding shorter than the comment", std::string(10, '\0'), true, true},
        {"data, a shorter comment", "trailer bytes", false, true},
    };
    for (const auto& c : cases) {
        const std::string old = c.longer ? "old" : std::string(100, 'o');
        const std::string bytes = Archive(old, c.behind);
        WriteRun banner(bytes, NoFault);
        EXPECT_EQ(banner.code, c.written ? 0 : 3) << c.what << Output;
        const std::string after = banner.After();
        if (c.written) {
            EXPECT_TRUE(banner.Says(",  Updating  \n")) << c.what << Output;
            bool fits = false;
            EXPECT_EQ(ClaimedComment(after, banner.field, fits), Stamped()) << c.what;
            // What lay behind the old comment beyond the new one is still there.
            size_t oldEnd = banner.field + 2 + old.size(), newEnd = banner.field + 2 + Stamped().size();
            if (oldEnd + c.behind.size() > newEnd) {
                EXPECT_EQ(after.substr(std::max(newEnd, oldEnd)), bytes.substr(std::max(newEnd, oldEnd))) << c.what;
            }
        } else {
            EXPECT_TRUE(banner.Says("Scanning " + banner.archive + ",  Data behind the comment.\n"))
                << c.what << Output;
            EXPECT_TRUE(after == bytes) << c.what;
            WriteRun edit(bytes, NoFault, "New" + keys::F10, true);
            EXPECT_EQ(edit.code, 2) << c.what;
            EXPECT_NE(ScreenRowText(25).find("Data behind the comment."), std::string::npos) << c.what;
            EXPECT_TRUE(edit.After() == bytes) << c.what;
        }
    }
}

// Another program holds the archive locked: skipped at once, untouched, and the run goes on. A
// file system that keeps no locks leaves the archive unlocked, and it is written.
TEST(CommentWrite, ALockHeldElsewhereSkipsTheArchive) {
    WriteRun held(Archive("old"), [](WatchedFile& watch) { watch.Fail(WatchedFile::Lock, 1, EAGAIN); });
    EXPECT_EQ(held.code, 3) << Output;
    EXPECT_TRUE(held.Says("Scanning " + held.archive + ",  In use by another program.\n")) << Output;
    EXPECT_TRUE(held.After() == held.before);

    WriteRun unsupported(Archive("old"), [](WatchedFile& watch) { watch.Fail(WatchedFile::Lock, 1, ENOLCK); });
    EXPECT_EQ(unsupported.code, 0) << Output;
    EXPECT_TRUE(unsupported.Says(",  Updating  \n")) << Output;
}

}  // namespace
