#include <gtest/gtest.h>

#include <set>
#include <string>

#include "comment/Lines.h"
#include "console/Console.h"
#include "draw/Draw.h"
#include "editor/Editor.h"
#include "support/TestSupport.h"
#include "terminal/Cp437.h"
#include "terminal/Renderer.h"

namespace {

// A blank grid of 80-character rows, the single pen, and the console writing into a string.
class Junction : public ::testing::Test {
protected:
    std::string sink;
    EditSession session;
    Grid& lines = session.Lines;
    DrawState& draw = session.Draw;
    // Recomputes the cell of the session's grid, then draws the grid as the screen shows it
    // before the next key: for the cases that look at the screen.
    void Recompute(uint8_t col, uint8_t row) {
        RecomputeJunction(session, col, row);
        RedrawLines(lines);
    }
    void SetUp() override {
        SetConsoleCapture(&sink);
        Blank();
    }
    void Blank() {
        InitConsole();
        for (int r = 1; r <= GridRows; ++r) lines[r] = std::string(RowWidth, ' ');
        draw.Pen = SingleLine;
    }
    void TearDown() override { SetConsoleCapture(nullptr); }
};

// Line styles in the notation of the cases below: '-' none, 's' single, 'd' double.
uint8_t Style(char c) { return c == 's' ? SingleLine : c == 'd' ? DoubleLine : NoLine; }

// A neighbour that reaches towards the cell with the given style: a straight piece along the
// axis it lies on.
uint8_t Piece(char style, bool vertical) {
    // A neighbour above or below must be a vertical piece to reach the cell, one at the side a
    // horizontal piece. For 's' that is 179 or 196, for 'd' 186 or 205.
    if (style == 's') return vertical ? 179 : 196;
    if (style == 'd') return vertical ? 186 : 205;
    // A space has no stubs, so '-' leaves that side open.
    return ' ';
}

struct Shape {
    char32_t glyph;    // how the character looks
    // Exactly four characters, read by index. "-sd-" means nothing above, single below, double on
    // the left and nothing on the right, which is ╕.
    const char* udlr;  // its stubs: up, down, left, right
};

// Every box-drawing character of the code page by its look.
const Shape Shapes[] = {
    {U'│', "ss--"}, {U'┤', "sss-"}, {U'╡', "ssd-"}, {U'╢', "dds-"}, {U'╖', "-ds-"}, {U'╕', "-sd-"}, {U'╣', "ddd-"},
    {U'║', "dd--"}, {U'╗', "-dd-"}, {U'╝', "d-d-"}, {U'╜', "d-s-"}, {U'╛', "s-d-"}, {U'┐', "-ss-"}, {U'└', "s--s"},
    {U'┴', "s-ss"}, {U'┬', "-sss"}, {U'├', "ss-s"}, {U'─', "--ss"}, {U'┼', "ssss"}, {U'╞', "ss-d"}, {U'╟', "dd-s"},
    {U'╚', "d--d"}, {U'╔', "-d-d"}, {U'╩', "d-dd"}, {U'╦', "-ddd"}, {U'╠', "dd-d"}, {U'═', "--dd"}, {U'╬', "dddd"},
    {U'╧', "s-dd"}, {U'╨', "d-ss"}, {U'╤', "-sdd"}, {U'╥', "-dss"}, {U'╙', "d--s"}, {U'╘', "s--d"}, {U'╒', "-s-d"},
    {U'╓', "-d-s"}, {U'╫', "ddss"}, {U'╪', "ssdd"}, {U'┘', "s-s-"}, {U'┌', "-s-s"},
};

TEST_F(Junction, EveryBoxCharacterComesFromNeighboursOfferingExactlyItsStubs) {
    const uint8_t col = 40, row = 5;
    std::set<uint8_t> produced;
    for (const Shape& shape : Shapes) {
        Blank();
        SetGridChar(lines, col, row - 1, Piece(shape.udlr[0], true));
        SetGridChar(lines, col, row + 1, Piece(shape.udlr[1], true));
        SetGridChar(lines, col - 1, row, Piece(shape.udlr[2], false));
        SetGridChar(lines, col + 1, row, Piece(shape.udlr[3], false));
        for (uint8_t pen : {SingleLine, DoubleLine}) {
            draw.Pen = pen;
            Recompute(col, row);
            uint8_t code = GridChar(lines, col, row);
            EXPECT_EQ(Cp437Glyph[code], shape.glyph) << shape.udlr << " pen " << int(pen);
            EXPECT_EQ(ScreenCell(col, row + 1).ch, shape.glyph) << shape.udlr;
            produced.insert(code);
        }
    }
    // Forty different codes, all from the box-drawing run.
    EXPECT_EQ(produced.size(), 40u);
    EXPECT_EQ(*produced.begin(), 179);
    EXPECT_EQ(*produced.rbegin(), 218);
}

struct Composition {
    const char* situation;
    const char* udlr;
    const char* pens;  // "sd" when either pen gives the result
    uint8_t expected;
};

TEST_F(Junction, ComposesTheWorkedExamples) {
    const Composition cases[] = {
        {"corner: single from the left, leaving downwards", "-ss-", "sd", 191},
        {"tee: single left, right and down", "-sss", "sd", 194},
        {"cross of a double vertical and a single horizontal", "ddss", "sd", 215},
        {"lone stub from the left, double", "--d-", "sd", 205},
        {"lone stub from above, single", "s---", "sd", 179},
        {"mixed horizontal axis, single pen", "--sd", "s", 196},
        {"mixed horizontal axis, double pen", "--sd", "d", 205},
        {"mixed vertical axis with a single stub on the left, single pen", "sds-", "s", 180},
        {"mixed vertical axis with a single stub on the left, double pen", "sds-", "d", 182},
        {"no neighbour reaches in", "----", "sd", 32},
        // Beyond the worked examples: both axes mixed, and a lone stub from each other side.
        {"both axes mixed, single pen", "sdsd", "s", 197},
        {"both axes mixed, double pen", "dsds", "d", 206},
        {"lone stub from below, double", "-d--", "sd", 186},
        {"lone stub from the right, single", "---s", "sd", 196},
    };
    for (const auto& c : cases)
        for (const char* p = c.pens; *p; ++p) {
            // Each letter of pens is a separate run. With "sds-" the vertical axis is mixed and
            // the pen settles it: single gives 180 (┤), double gives 182 (╢).
            draw.Pen = Style(*p);
            EXPECT_EQ(ComposeJunction(draw, Style(c.udlr[0]), Style(c.udlr[1]), Style(c.udlr[2]), Style(c.udlr[3])),
                      c.expected)
                << c.situation << ", pen " << *p;
        }
}

struct Neighbourhood {
    const char* what;
    uint8_t up, down, left, right;  // the four neighbours' characters
    // Old content must not count: only the neighbours and the pen decide the result.
    uint8_t before;                 // what the cell held
    uint8_t pen;
    uint8_t expected;
};

TEST_F(Junction, RecomputesFromTheStubsThatReachTheCell) {
    const Neighbourhood cases[] = {
        {"a letter between single lines becomes a line", ' ', ' ', 196, 196, 'X', SingleLine, 196},
        {"nothing reaches in: the letter becomes a space", ' ', ' ', ' ', ' ', 'X', SingleLine, ' '},
        {"an old junction with nothing around becomes a space", ' ', ' ', ' ', ' ', 197, DoubleLine, ' '},
        {"a horizontal line above offers no down stub", 196, ' ', ' ', ' ', 'X', SingleLine, ' '},
        {"a vertical line beside offers no sideways stub", ' ', ' ', 179, 186, 'X', SingleLine, ' '},
        {"codes just outside the box run offer nothing", 178, 219, 178, 219, 'X', SingleLine, ' '},
        {"letters offer nothing", 'A', 'B', 'C', 'D', ' ', SingleLine, ' '},
        {"a corner above with a down stub", 191, ' ', ' ', ' ', ' ', SingleLine, 179},
        {"the double stub of a neighbour above", 210, ' ', ' ', ' ', ' ', SingleLine, 186},
        {"junctions on every side", 194, 193, 195, 180, ' ', SingleLine, 197},
        {"double vertical neighbours, single horizontal ones", 186, 186, 196, 196, ' ', SingleLine, 215},
        {"mixed horizontal axis under the single pen", ' ', ' ', 196, 205, ' ', SingleLine, 196},
        {"mixed horizontal axis under the double pen", ' ', ' ', 196, 205, ' ', DoubleLine, 205},
    };
    const uint8_t col = 20, row = 6;
    for (const auto& c : cases) {
        Blank();
        SetGridChar(lines, col, row - 1, c.up);
        SetGridChar(lines, col, row + 1, c.down);
        SetGridChar(lines, col - 1, row, c.left);
        SetGridChar(lines, col + 1, row, c.right);
        SetGridChar(lines, col, row, c.before);
        GotoXY(col, row + 1);
        WriteGlyphs(std::string(1, static_cast<char>(c.before)));
        draw.Pen = c.pen;
        Recompute(col, row);
        EXPECT_EQ(GridChar(lines, col, row), c.expected) << c.what;
        EXPECT_EQ(ScreenCell(col, row + 1).ch, Cp437Glyph[c.expected]) << c.what;
        // Unchanged neighbours and pen give the same character again.
        Recompute(col, row);
        EXPECT_EQ(GridChar(lines, col, row), c.expected) << c.what << " (again)";
    }
}

TEST_F(Junction, TheGridsEdgesOfferNoStubs) {
    // Every cell offers all four single stubs; only the edges of the grid take some away.
    for (int r = 1; r <= GridRows; ++r) lines[r] = std::string(RowWidth, '\xC5');
    struct EdgeCase {
        uint8_t col, row;
        char32_t expected;
    };
    const EdgeCase cases[] = {
        {1, 1, U'┌'},   {80, 1, U'┐'}, {1, 10, U'└'}, {80, 10, U'┘'}, {40, 1, U'┬'},
        {40, 10, U'┴'}, {1, 5, U'├'},  {80, 5, U'┤'}, {40, 5, U'┼'},
    };
    for (const auto& c : cases) {
        RecomputeJunction(session, c.col, c.row);
        EXPECT_EQ(Cp437Glyph[GridChar(lines, c.col, c.row)], c.expected) << int(c.col) << "," << int(c.row);
        SetGridChar(lines, c.col, c.row, 0xC5);
    }
    // The positions one step outside the grid offer nothing, whatever the rows hold.
    EXPECT_EQ(CellStubs(lines, 0, 5), 0);
    EXPECT_EQ(CellStubs(lines, 81, 5), 0);
    EXPECT_EQ(CellStubs(lines, 40, 0), 0);
    EXPECT_EQ(CellStubs(lines, 40, 11), 0);
    EXPECT_EQ(CellStubs(lines, 40, 5), 0x0F);
}

TEST_F(Junction, RowEndsDoNotReachIntoTheNeighbouringRow) {
    // In the grid's storage, column 80 of a row lies next to column 1 of the following row.
    SetGridChar(lines, 80, 4, 196);
    SetGridChar(lines, 1, 6, 196);
    SetGridChar(lines, 1, 4, 179);
    RecomputeJunction(session, 1, 5);
    EXPECT_EQ(GridChar(lines, 1, 5), 179);
    SetGridChar(lines, 80, 6, 179);
    RecomputeJunction(session, 80, 5);
    EXPECT_EQ(GridChar(lines, 80, 5), 179);
}

TEST_F(Junction, ARecomputeChangesNoOtherCell) {
    // A grid dense with box characters and letters, shown on the screen.
    const std::string pattern = "\xC5\xCE\xB3\xBA\xC4\xCD"
                                "ab\xDA\xBF\xC0\xD9 \xD8\xD7";
    for (int r = 1; r <= GridRows; ++r)
        for (int c = 1; c <= RowWidth; ++c)
            SetGridChar(lines, c, r, static_cast<uint8_t>(pattern[(c * 7 + r * 3) % pattern.size()]));
    RedrawLines(lines);
    for (auto [col, row] : {std::pair{1, 1}, {40, 5}, {80, 10}, {13, 7}}) {
        for (uint8_t pen : {SingleLine, DoubleLine}) {
            draw.Pen = pen;
            auto before = lines;
            Cell screen[ScreenRows + 1][ScreenCols + 1];
            for (int y = 1; y <= ScreenRows; ++y)
                for (int x = 1; x <= ScreenCols; ++x) screen[y][x] = ScreenCell(x, y);
            Recompute(static_cast<uint8_t>(col), static_cast<uint8_t>(row));
            for (int r = 1; r <= GridRows; ++r)
                for (int c = 1; c <= RowWidth; ++c) {
                    if (c == col && r == row) continue;
                    ASSERT_EQ(GridChar(lines, c, r), static_cast<uint8_t>(before[r][c - 1])) << c << "," << r;
                }
            for (int y = 1; y <= ScreenRows; ++y)
                for (int x = 1; x <= ScreenCols; ++x) {
                    if (x == col && y == row + 1) continue;
                    ASSERT_EQ(ScreenCell(x, y), screen[y][x]) << x << "," << y;
                }
            EXPECT_EQ(ScreenCell(col, row + 1).ch, Cp437Glyph[GridChar(lines, col, row)]);
        }
    }
}

}  // namespace
