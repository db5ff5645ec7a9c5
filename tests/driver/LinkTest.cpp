// Banner runs over a pattern in a folder where links are planted or swapped in: a match is opened
// through the directory that listed it and never through a link, so that an archive outside the
// folder is never written; a name given as it is still follows its link.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "comment/Lines.h"
#include "files/Files.h"
#include "support/TestSupport.h"
#include "support/WatchedFile.h"

namespace {

const std::string Banner = "Link banner\r\n";
const std::string Stamped = std::string(Signature) + Banner;

// A shared folder of three archives, and a private archive outside it that the run must never
// write when it was given the pattern.
struct LinkFolder {
    TempDir dir;
    std::string shared = dir.File("shared"), outside = dir.File("private.zip"), banner = dir.File("banner.txt");
    std::string before = StoredArchive({{"secret.txt", "private", ""}}, "private comment");

    LinkFolder() {
        std::filesystem::create_directory(shared);
        for (const char* name : {"a.zip", "b.zip", "c.zip"})
            WriteBytes(Match(name), StoredArchive({{name, "data", ""}}, "old"));
        WriteBytes(outside, before);
        WriteBytes(banner, Banner);
    }
    std::string Match(const std::string& name) const { return shared + "/" + name; }
    int Run() const { return RunWithKeys({Match("*.zip"), banner}, ""); }
    bool Says(const std::string& text) const { return Output.find(text) != std::string::npos; }
};

const LinkFolder* Folder = nullptr;  // the folder of the swap below
const char* SwappedName = "";        // the match replaced by a link to the outside archive

// Between the listing and the open: the match is replaced by a link to the private archive,
// atomically, as another user with write access to the folder would do it.
int SwapThenOpen(int dirfd, const char* name, int flags) {
    if (std::string(name) == SwappedName) {
        std::filesystem::create_symlink(Folder->outside, Folder->Match(".swap"));
        std::filesystem::rename(Folder->Match(".swap"), Folder->Match(name));
    }
    return ::openat(dirfd, name, flags);
}

TEST(Links, AMatchSwappedForALinkIsSkippedAndTheRunGoesOn) {
    for (const char* swapped : {"a.zip", "b.zip", "c.zip"}) {
        LinkFolder folder;
        Folder = &folder;
        SwappedName = swapped;
        Restore<FileCalls> realCalls(Sys);
        Sys.openat = SwapThenOpen;
        EXPECT_EQ(folder.Run(), 3) << Output;  // the skip
        EXPECT_TRUE(folder.Says("Scanning " + folder.Match(swapped) + ",  Changed while being read.\n")) << Output;
        for (const char* name : {"a.zip", "b.zip", "c.zip"}) {
            if (name == std::string(swapped)) continue;
            EXPECT_TRUE(folder.Says("Scanning " + folder.Match(name) + ",  Updating  \n")) << Output;
            EXPECT_EQ(ArchiveComment(ReadBytes(folder.Match(name))), Stamped) << name;
        }
        EXPECT_EQ(ReadBytes(folder.outside), folder.before) << "the archive outside the folder was written";
    }
}

// Links planted in the folder are not matches: no line, nothing opened through them.
TEST(Links, PlantedLinksAreNoMatches) {
    LinkFolder folder;
    std::filesystem::create_symlink(folder.outside, folder.Match("zz.zip"));
    std::filesystem::create_directory_symlink(folder.dir.path, folder.Match("up.zip"));
    std::filesystem::create_symlink(folder.dir.File("gone.zip"), folder.Match("dangling.zip"));
    EXPECT_EQ(folder.Run(), 0) << Output;
    for (const char* link : {"zz.zip", "up.zip", "dangling.zip"}) EXPECT_FALSE(folder.Says(link)) << Output;
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        EXPECT_EQ(ArchiveComment(ReadBytes(folder.Match(name))), Stamped) << name;
    EXPECT_EQ(ReadBytes(folder.outside), folder.before);

    // Only links: no match at all.
    for (const char* name : {"a.zip", "b.zip", "c.zip"}) std::filesystem::remove(folder.Match(name));
    EXPECT_EQ(folder.Run(), 1) << Output;
    EXPECT_TRUE(folder.Says("No match found to " + folder.Match("*.zip"))) << Output;
    EXPECT_EQ(ReadBytes(folder.outside), folder.before);
}

// A name given as it is, the same link: followed, as any program follows it, in both modes; the
// link stays a link.
TEST(Links, ALinkGivenByNameIsFollowed) {
    LinkFolder folder;
    const std::string link = folder.Match("zz.zip");
    std::filesystem::create_symlink(folder.outside, link);
    EXPECT_EQ(RunWithKeys({link, folder.banner}, ""), 0) << Output;
    EXPECT_TRUE(folder.Says("Scanning " + link + ",  Updating  \n")) << Output;
    EXPECT_EQ(ArchiveComment(ReadBytes(folder.outside)), Stamped);

    EXPECT_EQ(RunWithKeys({link}, keys::PgDn + "Edited" + keys::F10), 0) << Output;
    const std::string edited = ArchiveComment(ReadBytes(folder.outside));
    EXPECT_EQ(edited.rfind(Stamped, 0), 0u) << edited;
    EXPECT_NE(edited.find("Edited"), std::string::npos) << edited;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// The watched-file seam sees a match opened through its directory as the watched file: its calls
// are counted and its faults injected, and the other matches are left alone.
TEST(Links, TheWatchedFileSeesAMatchOpenedThroughItsDirectory) {
    LinkFolder folder;
    {
        WatchedFile watch(folder.Match("b.zip"));
        EXPECT_EQ(folder.Run(), 0) << Output;
        EXPECT_EQ(watch.Count(WatchedFile::Lock), 1);
        EXPECT_GT(watch.Count(WatchedFile::Pwrite), 0);
        EXPECT_EQ(watch.Count(WatchedFile::Close), 1);
    }
    WriteBytes(folder.Match("b.zip"), StoredArchive({{"b.zip", "data", ""}}, "old"));
    WatchedFile held(folder.Match("b.zip"));
    held.Fail(WatchedFile::Lock, 1, EAGAIN);
    EXPECT_EQ(folder.Run(), 3) << Output;  // b.zip in use: a skip
    // a.zip and c.zip hold the banner since the first run: nothing is written again.
    EXPECT_TRUE(folder.Says("Scanning " + folder.Match("a.zip") + ",  Unchanged\n")) << Output;
    EXPECT_TRUE(folder.Says("Scanning " + folder.Match("b.zip") + ",  In use by another program.\n")) << Output;
    EXPECT_TRUE(folder.Says("Scanning " + folder.Match("c.zip") + ",  Unchanged\n")) << Output;
    EXPECT_EQ(ArchiveComment(ReadBytes(folder.Match("b.zip"))), "old");
}

}  // namespace
