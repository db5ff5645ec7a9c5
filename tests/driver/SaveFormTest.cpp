// The form F10 saves a comment in: as it was loaded (code page 437 bytes, or UTF-8 text that code
// page 437 can show), or UTF-8 when --utf-8 asks for it, the grid's codes as the characters they
// show as.
#include <gtest/gtest.h>

#include <string>

#include "comment/Lines.h"
#include "support/Archives.h"
#include "support/TestSupport.h"

namespace {

TEST(SaveForm, F10SavesInTheFormTheCommentCameIn) {
    const std::string sig(Signature);
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string before, after;  // the comment before and after typing "!" at its end and F10
    } cases[] = {
        {"code page 437 stays code page 437", {}, sig + "Caf\x82 \xDA\xC4\xBF", sig + "Caf\x82 \xDA\xC4\xBF!\r\n"},
        {"UTF-8 stays UTF-8", {}, "Caf\xC3\xA9 \xE2\x94\x8C", sig + "Caf\xC3\xA9 \xE2\x94\x8C!\r\n"},
        {"--utf-8 turns code page 437 into UTF-8, a glyph code too",
         {"--utf-8"},
         sig + "Caf\x82 \xDA\x03",
         sig + "Caf\xC3\xA9 \xE2\x94\x8C\xE2\x99\xA5!\r\n"},
        {"a UTF-8 comment code page 437 cannot show stays its bytes",
         {},
         "5 \xE2\x82\xAC",
         sig + "5 \xE2\x82\xAC!\r\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string name = dir.File("a.zip");
        WriteBytes(name, StoredArchive({{"a.txt", "alpha", ""}}, c.before));
        std::vector<std::string> args = c.options;
        args.push_back(name);
        EXPECT_EQ(RunWithKeys(args, keys::End + "!" + keys::F10), 0) << c.what << Output;
        EXPECT_EQ(ArchiveComment(ReadBytes(name)), c.after) << c.what;
    }
}

}  // namespace
