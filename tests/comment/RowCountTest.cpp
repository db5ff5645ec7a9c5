// How many rows a stored comment needs in the editor: the rows LoadLines splits it into, however
// many, so that a comment the editor refuses can say how many it has.
#include <gtest/gtest.h>

#include <string>

#include "comment/Lines.h"
#include "support/TestSupport.h"

namespace {

TEST(CommentRowCount, TheRowsLoadLinesMakes) {
    struct CountCase {
        const char* what;
        std::string bytes;
        size_t rows;
    };
    const std::string eleven = [] {
        std::string rows;
        for (int i = 0; i < 11; ++i) rows += "x\r\n";
        return rows;
    }();
    // clang-format off
    const CountCase cases[] = {
        {"empty", "", 0},
        {"one row, no line break", "hello", 1},
        {"CR LF, CR and LF alone each end a row", "a\r\nb\rc\nd", 4},
        {"empty rows inside count, those at the end do not", "a\r\n\r\n\r\nb\r\n\r\n", 4},
        {"the signature line is hidden", std::string(Signature) + "a\r\nb\r\n", 2},
        {"a full row goes on in the next", std::string(81, 'x'), 2},
        {"eleven rows", eleven, 11},
        // 160 bytes, 80 characters: as code page 437 bytes they would fill two rows.
        {"a UTF-8 comment counts its characters", [] { std::string s; for (int i = 0; i < 80; ++i) s += "\xC3\xA9"; return s; }(), 1},
        {"a thousand full rows", std::string(80000, 'y'), 1000},
    };
    // clang-format on
    for (const CountCase& c : cases) EXPECT_EQ(CommentRowCount(c.bytes), c.rows) << c.what;
}

// The count says more than 10 exactly when LoadLines refuses a comment it keeps whole.
TEST(CommentRowCount, MoreThanTenExactlyWhenTheEditorRefuses) {
    for (int rows = 0; rows <= 14; ++rows)
        for (const char* end : {"\r\n", "\n", ""}) {
            std::string bytes;
            for (int r = 0; r < rows; ++r) bytes += std::string(static_cast<size_t>(r % 3) * 40, 'z') + "row" + end;
            Grid lines;
            const StoredComment stored = AsStored(bytes);
            EXPECT_EQ(LoadLines(stored, lines), CommentRowCount(bytes) <= GridRows) << rows << " rows";
        }
}

}  // namespace
