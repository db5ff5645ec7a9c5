#include <gtest/gtest.h>

#include "console/Console.h"
#include "support/TestSupport.h"
#include "zip/Locator.h"

namespace {

const std::string OldComment = "Hello\r\n" + std::string(200, 'x');

// One entry named "a" whose data puts the end record at the given position.
std::string EndRecordAt(uint32_t at, const std::string& comment) {
    return StoredArchive({{"a", std::string(at - 31 - 47, 'd'), ""}}, comment);
}

struct CommentCase {
    const char* what;
    std::string archive;
};

// The walk's window mostly holds the comment already; where it does not, the comment is read.
// Either way the editor shows it, and banner mode knows its length to cut the file behind the
// new one.
TEST(ProcessArchive, TakesTheStoredCommentWhereverItLies) {
    const CommentCase cases[] = {
        {"inside the window", EndRecordAt(100, OldComment)},
        {"across the window's end", EndRecordAt(WindowSize - 100, OldComment)},
        {"behind an entry larger than the window", EndRecordAt(3 * WindowSize, OldComment)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string archive = dir.File("a.zip"), banner = dir.File("b.txt");
        WriteBytes(archive, c.archive);
        EXPECT_EQ(RunWithKeys({archive}, ""), ScriptEndedCode) << c.what << Output;
        EXPECT_EQ(ScreenRowText(2).substr(0, 6), "Hello ") << c.what;
        EXPECT_EQ(ScreenRowText(3).substr(0, 80), std::string(80, 'x')) << c.what;

        WriteBytes(banner, "New\r\n");
        EXPECT_EQ(RunWithKeys({archive, banner}, ""), 0) << c.what << Output;
        std::string stamped = ReadBytes(archive);
        uint32_t field = EndRecordField(c.archive);
        uint32_t length = uint8_t(stamped[field]) | (uint8_t(stamped[field + 1]) << 8);
        EXPECT_LT(length, OldComment.size()) << c.what;
        EXPECT_EQ(stamped.size(), field + 2 + length) << c.what << ": the old comment's tail is cut off";
        EXPECT_EQ(stamped.substr(0, field), c.archive.substr(0, field)) << c.what;
        EXPECT_EQ(stamped.substr(stamped.size() - 5), "New\r\n") << c.what;
    }
}

TEST(ProcessArchive, ACommentCutShortByTheFileIsNotTouched) {
    const CommentCase cases[] = {
        {"inside the window", EndRecordAt(100, OldComment)},
        {"across the window's end", EndRecordAt(WindowSize - 100, OldComment)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string archive = dir.File("a.zip"), banner = dir.File("b.txt");
        std::string cut = c.archive.substr(0, c.archive.size() - 50);
        WriteBytes(archive, cut);
        WriteBytes(banner, "New\r\n");
        EXPECT_EQ(RunWithKeys({archive, banner}, ""), 3) << c.what;  // cut short: a skip
        EXPECT_NE(Output.find(",  Error reading file...\n"), std::string::npos) << c.what << Output;
        EXPECT_EQ(ReadBytes(archive), cut) << c.what;
    }
}

}  // namespace
