// The console operations on the console's own 80 x 25 screen (the screen model), and what they
// write in plain output (no terminal).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "support/TestSupport.h"
#include "terminal/Renderer.h"

namespace {

// Runs the console operations with plain output captured; returns what was written.
template <typename Operations>
std::string RunPlain(Operations operations) {
    std::string captured;
    {
        // InitConsole gives each run a blank screen in the start colours, whatever the run before
        // left there. FlushConsole has to come before the scope closes, while the capture is still
        // in place. The screen model outlives the scope, so callers can read rows, cells and the
        // cursor afterwards.
        CapturedConsole console(captured);
        InitConsole();
        operations();
        FlushConsole();
    }
    return captured;
}

// A screen row: ASCII text padded to 80 characters.
std::string Row(const std::string& text) { return text + std::string(ScreenCols - text.size(), ' '); }

// Fills rows 1 to 25 with their numbers ("r1" to "r25"), white on black, cursor left at (1, 25).
void NumberRows() {
    TextColor(White);
    // Even "r25" does not scroll the screen: it ends at column 3 of row 25, far from the last
    // cell.
    for (int row = 1; row <= ScreenRows; ++row) {
        GotoXY(1, row);
        WriteText("r" + std::to_string(row));
    }
    GotoXY(1, ScreenRows);
}

struct ModelCase {
    const char* what;
    std::function<void()> operations;
    // Only the rows listed here are compared; a change in another row goes unnoticed.
    std::vector<std::pair<int, std::string>> rows;  // row, its text
    int col, row;                                   // the cursor afterwards
};

// Each case starts from a blank screen. Writing z at (80, 25) fills the last cell and scrolls at
// once, so r25 with z in column 80 (index 79) ends up on row 24. In the case for 8 and 13, "ab",
// back, X gives "aX"; three steps back stop at column 1, Y gives "YX", and after the return Z
// gives "ZX" with the cursor at column 2. The glyph row is padded by hand because Row counts
// bytes, and its four glyphs take twelve.
TEST(ConsoleModel, WrapScrollAndDeleteLine) {
    // clang-format off
    const ModelCase cases[] = {
        {"text wraps from column 80 to column 1 of the next row",
         [] { GotoXY(78, 3); WriteText("abcd"); },
         {{3, std::string(77, ' ') + "abc"}, {4, Row("d")}}, 2, 4},
        {"a full row leaves the cursor at column 1 of the next row",
         [] { GotoXY(1, 2); WriteText(std::string(80, 'x')); },
         {{2, std::string(80, 'x')}, {3, Row("")}}, 1, 3},
        {"writing the bottom-right cell scrolls the screen up",
         [] { NumberRows(); GotoXY(80, 25); WriteText("z"); },
         {{1, Row("r2")}, {24, Row("r25").replace(79, 1, "z")}, {25, Row("")}}, 1, 25},
        {"a line feed at row 25 scrolls, the column kept",
         [] { NumberRows(); GotoXY(5, 25); WriteText("\n"); },
         {{1, Row("r2")}, {24, Row("r25")}, {25, Row("")}}, 5, 25},
        {"NewLine at row 25 scrolls to column 1",
         [] { NumberRows(); GotoXY(5, 25); NewLine(); NewLine(); },
         {{1, Row("r3")}, {23, Row("r25")}, {24, Row("")}, {25, Row("")}}, 1, 25},
        {"NewLine above row 25 only moves",
         [] { NumberRows(); GotoXY(5, 10); NewLine(); },
         {{1, Row("r1")}, {11, Row("r11")}}, 1, 11},
        {"DelLine removes the cursor's row and brings a blank row in at 25",
         [] { NumberRows(); GotoXY(7, 3); DelLine(); },
         {{2, Row("r2")}, {3, Row("r4")}, {24, Row("r25")}, {25, Row("")}}, 7, 3},
        {"DelLine on row 25 blanks it",
         [] { NumberRows(); DelLine(); },
         {{24, Row("r24")}, {25, Row("")}}, 1, 25},
        {"twenty DelLines from row 14 blank rows 14 to 25",
         [] { NumberRows(); GotoXY(1, 14); for (int i = 0; i < 20; ++i) DelLine(); },
         {{13, Row("r13")}, {14, Row("")}, {25, Row("")}}, 1, 14},
        {"DelLines(3) from row 10 moves the rows below up by three",
         [] { NumberRows(); GotoXY(4, 10); DelLines(3); },
         {{9, Row("r9")}, {10, Row("r13")}, {22, Row("r25")}, {23, Row("")}, {25, Row("")}}, 4, 10},
        {"ClrEol clears from the cursor, which stays",
         [] { NumberRows(); GotoXY(2, 12); ClrEol(); },
         {{12, Row("r")}, {13, Row("r13")}}, 2, 12},
        {"ClrScr clears and homes the cursor",
         [] { NumberRows(); GotoXY(9, 9); ClrScr(); },
         {{1, Row("")}, {25, Row("")}}, 1, 1},
        {"8 steps back, never past column 1; 13 goes to column 1",
         [] { GotoXY(1, 5); WriteText("ab\bX\b\b\bY\rZ"); },
         {{5, Row("ZX")}}, 2, 5},
        {"7 rings and writes nothing",
         [] { GotoXY(1, 5); WriteText("a\ab"); },
         {{5, Row("ab")}}, 3, 5},
        {"WriteGlyphs shows 7, 8, 10 and 13 as glyphs",
         [] { GotoXY(1, 5); WriteGlyphs("\a\b\n\r"); },
         {{5, "\xE2\x80\xA2\xE2\x97\x98\xE2\x97\x99\xE2\x99\xAA" + std::string(76, ' ')}}, 5, 5},  // • ◘ ◙ ♪
        {"a position off the screen is ignored",
         [] { GotoXY(3, 4); GotoXY(81, 4); GotoXY(3, 26); GotoXY(0, 1); },
         {}, 3, 4},
    };
    // clang-format on
    for (const ModelCase& c : cases) {
        // The captured output is dropped: these cases judge the screen model, which keeps its
        // state until the next run.
        RunPlain(c.operations);
        for (const auto& [row, text] : c.rows) EXPECT_EQ(ScreenRowText(row), text) << c.what << ", row " << row;
        EXPECT_EQ(WhereX(), c.col) << c.what;
        EXPECT_EQ(WhereY(), c.row) << c.what;
    }
}

// DelLines(n) leaves every cell as n DelLine calls do, colours included, wherever the cursor is.
TEST(ConsoleModel, DelLinesIsThatManyDelLines) {
    // Draws 25 rows that differ in text and in their pair of colours, runs remove from column 5 of
    // the given row, and returns all 2000 cells. A row moved without its colours, or to the wrong
    // place, therefore shows up in the comparison.
    auto screenAfter = [](int row, const std::function<void()>& remove) {
        RunPlain([&] {
            for (int r = 1; r <= ScreenRows; ++r) {
                TextColor(static_cast<uint8_t>(r % 16));
                TextBackground(static_cast<uint8_t>((r / 3) % 8));
                GotoXY(1, r);
                WriteText("row " + std::to_string(r));
            }
            // Set after the rows are drawn, so that the blank rows coming in at the bottom have to
            // take these colours in both runs.
            TextColor(Yellow);
            TextBackground(LightGrey);
            GotoXY(5, row);
            remove();
        });
        // Copied out because the next run starts the screen anew.
        std::vector<Cell> cells;
        for (int r = 1; r <= ScreenRows; ++r)
            for (int c = 1; c <= ScreenCols; ++c) cells.push_back(ScreenCell(c, r));
        return cells;
    };
    // The counts lie on both sides of the number of rows left: from row 14 there are 12, so 11
    // keeps one old row, 12 removes the last and 13 asks for more than there are. From row 1 the
    // counts 24, 25 and 40 do the same for the whole screen.
    for (int row : {1, 2, 14, 24, 25})
        for (int count : {0, 1, 2, 11, 12, 13, 20, 24, 25, 40}) {
            auto once = screenAfter(row, [&] { DelLines(count); });
            auto oneByOne = screenAfter(row, [&] {
                for (int i = 0; i < count; ++i) DelLine();
            });
            EXPECT_TRUE(once == oneByOne) << "row " << row << ", count " << count;
            // The latest run is the loop of single DelLine calls, so this is the row where that
            // loop leaves the cursor.
            EXPECT_EQ(WhereY(), row);
        }
}

TEST(ConsoleModel, BlanksTakeTheCurrentColours) {
    struct ColourCase {
        const char* what;
        std::function<void()> operations;
        int col, row;  // a cell that must be a blank in yellow on light grey
    };
    // clang-format off
    const ColourCase cases[] = {
        {"ClrEol", [] { GotoXY(40, 6); ClrEol(); }, 80, 6},
        {"ClrScr", [] { ClrScr(); }, 1, 1},
        {"the row DelLine brings in", [] { GotoXY(1, 6); DelLine(); }, 1, 25},
        {"the row a scroll brings in", [] { GotoXY(1, 25); NewLine(); }, 80, 25},
    };
    // clang-format on
    for (const ColourCase& c : cases) {
        // The colours are set inside the run, because InitConsole at its start would put them
        // back.
        RunPlain([&] {
            TextColor(Yellow);
            TextBackground(LightGrey);
            c.operations();
        });
        // The parentheses around the Cell are needed: the preprocessor would take the commas
        // inside bare braces as separators between macro arguments.
        EXPECT_EQ(ScreenCell(c.col, c.row), (Cell{U' ', Yellow, LightGrey})) << c.what;
    }
    // Text takes the colours at the time it is written; ClrEol leaves the cells before the cursor.
    RunPlain([] {
        // Row 2 gets a in column 1 and b in column 2, which leaves the cursor at column 3. ClrEol
        // blanks from there in white on black, the colours b was written in, and a keeps its own.
        GotoXY(1, 2);
        TextColor(Black);
        TextBackground(LightGrey);
        WriteText("a");
        TextColor(White);
        TextBackground(Black);
        WriteText("b");
        ClrEol();
    });
    EXPECT_EQ(ScreenCell(1, 2), (Cell{U'a', Black, LightGrey}));
    EXPECT_EQ(ScreenCell(2, 2), (Cell{U'b', White, Black}));
    EXPECT_EQ(ScreenCell(3, 2), (Cell{U' ', White, Black}));
    EXPECT_EQ(ScreenCell(3, 1), Cell{});  // untouched: the start colours, light grey on black
}

// C2 9B is a valid two-byte character, a control, and gives one question mark; E2 94 before an
// ASCII letter is an unfinished one and gives two, with the letter kept. In C3 C3 A9 only the
// first byte is lost, since the other two form a character. A line feed is replaced too, so a name
// stays on one line. Some literals are split in two because a hex escape would otherwise take a
// following digit or letter such as 2 or b as part of itself.
TEST(ConsoleNames, ControlsAndBytesOfNoValidCharacterShowAsQuestionMarks) {
    struct NameCase {
        const char* what;
        std::string name, shown;
    };
    // clang-format off
    const NameCase cases[] = {
        {"ASCII", "plain.zip", "plain.zip"},
        {"UTF-8 shows as itself", "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80.zip", "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80.zip"},
        {"no-break space and the last code point", "\xC2\xA0\xF4\x8F\xBF\xBF", "\xC2\xA0\xF4\x8F\xBF\xBF"},
        {"C0 controls and DEL", "a\x1b]0;x\x07\nb\x7f", "a?]0;x??b?"},
        {"a C1 control in UTF-8 is one character", "\xC2\x9B" "2J", "?2J"},
        {"a C1 byte alone", "\x9B" "2J", "?2J"},
        // One "?" for each byte that cannot start or continue a valid character.
        {"overlong '/' in two bytes", "a\xC0\xAF" "b", "a??b"},
        {"overlong '/' in three bytes", "a\xE0\x80\xAF" "b", "a???b"},
        {"overlong '/' in four bytes", "a\xF0\x80\x80\xAF" "b", "a????b"},
        {"overlong NUL", "\xC0\x80", "??"},
        {"overlong ESC cannot pass for one", "\xC0\x9B[2J", "??[2J"},
        {"a surrogate", "a\xED\xA0\x80" "b", "a???b"},
        {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80\x80\x80", "????????"},
        {"a stray continuation byte", "a\x80" "b", "a?b"},
        {"cut short by ASCII", "\xE2\x94" "a", "??a"},
        {"cut short by the next character", "\xC3\xC3\xA9", "?\xC3\xA9"},
        {"cut short by the end", "a\xF0\x9F\x98", "a???"},
        {"bytes that start nothing", "\xFE\xFF", "??"},
    };
    // clang-format on
    for (const NameCase& c : cases) {
        // Here the plain output is compared, not the screen model.
        std::string out = RunPlain([&] { WriteName(c.name); });
        EXPECT_EQ(out, c.shown) << c.what;
    }
}

}  // namespace
