// The guards around a write that would leave readers something else than what they had: a new
// comment that lets the search from the end find another end record, an archive renamed over
// while it is written, a comment in the editor holding a ZIP record's signature, and the same
// comment written again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "comment/Lines.h"
#include "console/Console.h"
#include "support/Archives.h"
#include "support/TestSupport.h"
#include "support/WatchedFile.h"

namespace {

const std::string Banner = "Guarded\r\n";
const std::string Stamped = std::string(Signature) + Banner;

// An end record, consistent where it stands (a directory of no bytes right in front of it), whose
// comment length covers the bytes behind it.
std::string ConsistentRecord(uint32_t pos, uint32_t commentLength) {
    return std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(pos) +
           Le16(commentLength);
}

// Entry data that holds a consistent end record whose comment would cover the archive's own end
// record, far enough from the end that the search from the end does not see it while the old
// comment is long; a shorter comment brings it into the search, and the archive's record inside
// its comment: which is the archive's can then not be told.
TEST(WriteGuard, ANewCommentThatLetsTheSearchFindAnotherRecordIsRefused) {
    const uint32_t at = 30 + 5 + 4;  // in the data of the first entry, named "a.txt"
    std::string data = "xxxx" + ConsistentRecord(at, 900) + std::string(700, 'y');
    const std::string before = StoredArchive({{"a.txt", data, ""}}, std::string(65000, 'o'));
    ASSERT_EQ(before.compare(at, 4, "PK\x05\x06", 4), 0) << "the case itself";
    for (const char* option : {"--from-end", "--"}) {
        TempDir dir;
        WriteBytes(dir.File("a.zip"), before);
        WriteBytes(dir.File("banner.txt"), Banner);
        EXPECT_EQ(RunWithKeys({"-q", option, dir.File("a.zip"), dir.File("banner.txt")}, ""), 3) << option << Output;
        EXPECT_NE(Output.find(",  End records disagree.\n"), std::string::npos) << option << Output;
        EXPECT_TRUE(ReadBytes(dir.File("a.zip")) == before) << option << ": untouched";
    }
    // Without that record in its data, the same archive is stamped.
    TempDir dir;
    WriteBytes(dir.File("a.zip"), Replaced(before, at, "Q"));
    WriteBytes(dir.File("banner.txt"), Banner);
    EXPECT_EQ(RunWithKeys({"-q", dir.File("a.zip"), dir.File("banner.txt")}, ""), 0) << Output;
}

// A stored archive inside an entry: its end record has bytes in front, and its comment length,
// reaching past the end of the file, keeps it from being an archive's own. A longer comment that
// makes the file end just where that length says would make it one, the outer record inside its
// comment: the search after a write that only grows the file must still see that.
TEST(WriteGuard, ACommentThatMakesAnInnerRecordEndTheFileIsRefused) {
    const std::string inner = StoredArchive({{"b.txt", "beta", ""}});
    const std::string outerEmpty = StoredArchive({{"inner.zip", inner, ""}});
    const size_t innerAt = 30 + 9;  // the inner archive's first byte, behind the outer local header
    const size_t innerField = innerAt + EndRecordField(inner);
    const size_t grownSize = outerEmpty.size() + Stamped.size();
    for (const size_t reach : {grownSize, grownSize + 1}) {
        const std::string before = Replaced(outerEmpty, innerField, Le16(uint32_t(reach - innerField - 2)));
        TempDir dir;
        WriteBytes(dir.File("a.zip"), before);
        WriteBytes(dir.File("banner.txt"), Banner);
        const int code = RunWithKeys({"-q", dir.File("a.zip"), dir.File("banner.txt")}, "");
        if (reach == grownSize) {
            EXPECT_EQ(code, 3) << Output;
            EXPECT_NE(Output.find(",  End records disagree.\n"), std::string::npos) << Output;
            EXPECT_TRUE(ReadBytes(dir.File("a.zip")) == before) << "untouched";
        } else {
            // One byte further, the inner record stays what it was: the archive is stamped.
            EXPECT_EQ(code, 0) << Output;
            EXPECT_EQ(ArchiveComment(ReadBytes(dir.File("a.zip"))), Stamped);
        }
    }
}

// Another program puts a new file in the archive's place between the open and the write (mv, or
// zip -u, which writes a new file and renames it over the old): the comment went into a file no
// name reaches, and the run says so.
TEST(WriteGuard, AnArchiveRenamedOverWhileItIsWrittenIsNotReportedStamped) {
    const std::string archive = StoredArchive({{"a.txt", "alpha", ""}}, "old");
    for (const bool edit : {false, true}) {
        TempDir dir;
        const std::string name = dir.File("a.zip");
        WriteBytes(name, archive);
        WriteBytes(dir.File("fresh.zip"), archive);
        WriteBytes(dir.File("banner.txt"), Banner);
        int code = 0;
        {
            WatchedFile watch(name);
            watch.Before(WatchedFile::Pwrite, [&](const WatchedFile::Call& call) {
                if (call.nth == 1) std::filesystem::rename(dir.File("fresh.zip"), name);
            });
            code =
                edit ? RunWithKeys({name}, "New " + keys::F10) : RunWithKeys({"-q", name, dir.File("banner.txt")}, "");
        }
        EXPECT_EQ(code, edit ? 2 : 3) << Output;
        EXPECT_NE(Output.find("Changed while being read."), std::string::npos) << Output;
        EXPECT_EQ(ArchiveComment(ReadBytes(name)), "old") << "the file the name names now";
    }
}

// F10 on a grid whose comment holds a record's signature: nothing is saved, the editor stays
// open with the reason on its last row; Esc and Y then leave the archive as it was.
TEST(WriteGuard, TheEditorRefusesToSaveARecordSignature) {
    TempDir dir;
    const std::string name = dir.File("a.zip");
    // Loaded from the archive: codes 7 and 8 cannot be typed, but a comment may hold them.
    for (const std::string& comment : {std::string("PK\x06\x07 loaded"), std::string("typed")}) {
        const std::string before = StoredArchive({{"a.txt", "alpha", ""}}, comment);
        WriteBytes(name, before);
        // Typed: PK and the glyphs of 5 and 6.
        const std::string typing = comment == "typed" ? "PK\xe2\x99\xa3\xe2\x99\xa0" : "";
        // The reason on the last row while the editor waits; the script ends there.
        EXPECT_EQ(RunWithKeys({name}, typing + keys::F10), ScriptEndedCode) << Output;
        EXPECT_EQ(ScreenRowText(25).substr(0, HoldsRecordSignature.size()), std::string(HoldsRecordSignature))
            << comment;
        EXPECT_TRUE(ReadBytes(name) == before) << comment;
        // The editor stayed: Esc and Y leave it, nothing written.
        EXPECT_EQ(RunWithKeys({name}, typing + keys::F10 + keys::Esc + keys::Pause + "y"), 0) << Output;
        EXPECT_TRUE(ReadBytes(name) == before) << comment;
    }
}

// The comment the archive holds already, ending it: nothing is written, in banner mode and on
// F10 in the editor; the file's size and times stay as they were.
TEST(WriteGuard, TheSameCommentWritesNothing) {
    TempDir dir;
    const std::string name = dir.File("a.zip");
    WriteBytes(name, StoredArchive({{"a.txt", "alpha", ""}}, Stamped));
    WriteBytes(dir.File("banner.txt"), Banner);
    struct stat before {};
    ASSERT_EQ(::stat(name.c_str(), &before), 0);
    ASSERT_TRUE(WaitPastFileTimes(name));  // a write now would move the times
    int pwrites = 0;
    {
        WatchedFile watch(name);
        EXPECT_EQ(RunWithKeys({"-q", name, dir.File("banner.txt")}, ""), 0) << Output;
        EXPECT_NE(Output.find(",  Unchanged\n"), std::string::npos) << Output;
        EXPECT_EQ(RunWithKeys({name}, keys::F10), 0) << Output;
        pwrites = watch.Count(WatchedFile::Pwrite);
    }
    EXPECT_EQ(pwrites, 0);
    struct stat after {};
    ASSERT_EQ(::stat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

}  // namespace
