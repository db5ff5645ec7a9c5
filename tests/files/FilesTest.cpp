#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "files/Files.h"
#include "support/TestSupport.h"

namespace {

TEST(ExpandName, ResolvesLexically) {
    std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"/a/b/../c", "/a/c"},       {"/a//b///c", "/a/b/c"}, {"/a/./b/.", "/a/b"},
        {"/../..", "/"},             {"/A/Mixed.Zip", "/A/Mixed.Zip"},
        {"x.zip", cwd + "/x.zip"},   {"../" + std::filesystem::current_path().filename().string() + "/y", cwd + "/y"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandName(c.in), c.out) << c.in;
}

TEST(Wildcards, MatchLikeDos) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.ZIP", "a.zip", true},   {"*.zip", "A.ZIP", true},   {"*", ".hidden", true},
        {"?.zip", "ab.zip", false}, {"a?c", "abc", true},       {"a?c", "a\xC3\xA9" "c", true},
        {"[ab].zip", "a.zip", false}, {"[ab].zip", "[ab].zip", true}, {"*.zip", "a.zip.bak", false},
        {"a*b*c", "aXbYc", true},   {"", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Wildcards, FindMatchesInByteOrder) {
    TempDir dir;
    for (const char* name : {"b.zip", "A.zip", "a.ZIP", "c.txt", "sub.zip"}) WriteBytes(dir.File(name), "");
    std::filesystem::remove(dir.File("sub.zip"));
    std::filesystem::create_directory(dir.File("sub.zip"));
    std::vector<std::string> expected{"A.zip", "a.ZIP", "b.zip", "sub.zip"};
    EXPECT_EQ(FindMatches(dir.File("*.zip")), expected);
    EXPECT_TRUE(FindMatches(dir.File("*.none")).empty());
    EXPECT_TRUE(FindMatches(dir.path.string() + "/s*/x.zip").empty());  // wildcard in a directory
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
    const OpenCase cases[] = {
        {"existing", dir.File("ok.zip"), 0},
        {"missing file", dir.File("none.zip"), 2},
        {"missing directory", dir.File("nodir/none.zip"), 3},
        {"a file used as a directory", dir.File("ok.zip/x.zip"), 3},
        {"read-only, also for the superuser", dir.File("ro.zip"), 5},
        {"directory", dir.File("dir.zip"), 5},
        {"FIFO, refused without hanging", dir.File("fifo.zip"), 5},
        {"device", "/dev/null", 5},
    };
    for (const auto& c : cases) {
        DosFile file;
        OpenArchiveFile(file, c.name);
        EXPECT_EQ(IOResult(), c.code) << c.what;
        EXPECT_EQ(IOResult(), 0) << "reading the code clears it";
        if (file.fd >= 0) CloseFile(file);
    }
}

TEST(FileLayer, FailureCodeStaysUntilRead) {
    DosFile file;
    OpenArchiveFile(file, "/nonexistent-dir-for-test/x.zip");
    TempDir dir;
    WriteBytes(dir.File("ok.zip"), "PK");
    DosFile good;
    OpenArchiveFile(good, dir.File("ok.zip"));  // a later success does not reset the code
    EXPECT_EQ(IOResult(), 3);
    char buf[8];
    SeekFile(good, 100);  // past the end: allowed, the read transfers nothing
    EXPECT_EQ(IOResult(), 0);
    EXPECT_EQ(ReadFile(good, buf, sizeof buf), 0u);
    CloseFile(good);
}

}  // namespace
