// The editor's two screens: 80 x 25, and the layout of one row less for the terminals that open at
// 80 x 24; the help screen of F1; the row below the key bar that names the archive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comment/Lines.h"
#include "console/Console.h"
#include "draw/Draw.h"
#include "editor/Editor.h"
#include "support/TestSupport.h"
#include "terminal/Cp437.h"

namespace {

using namespace keys;

const std::string Comment = "Hello from zip\r\nSecond row";
const std::string Name = "/home/ann/site.zip";

// A screen row: the text (UTF-8) padded to 80 characters.
std::string Row(const std::string& text) {
    size_t chars = 0;
    for (char ch : text) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return text + std::string(80 - chars, ' ');
}

const std::string Title =
    " F1 = Help" + std::string(18, ' ') + "Quorvane by Varo Quillby" + std::string(19, ' ') + "Ins Off";
const std::string EditKeys = "   Esc = Abort│Arrows move│^Y = Del line│^N = Ins Line│^D = Draw│F10/^S = save";
const std::string DrawKeys = "   ESC = Done│Alt-S = Single│Alt-D = Double│Alt-P = select Paint character";
const std::string TableTitle = std::string(20, ' ') + "Table of Special Characters";
const std::string TableHelp = "Use arrows to select character.  Esc to abort.  Enter to select.";
const std::string Question = "About to Exit without saving.  Are you sure (Y/N)? ";

// The editor on a session naming Name, with the comment, the keys, and a terminal of rows.
struct Edited {
    EditSession session;
    int code;
    Edited(const std::string& keys, int rows, const std::string& comment = Comment) {
        const ScreenOfRows screen(rows);
        session.ArchiveName = Name;
        StoredComment stored = AsStored(comment);
        code = EditWithKeys(session, stored, keys);
    }
};

std::vector<Cell> Cells(int row) {
    std::vector<Cell> cells;
    for (int col = 1; col <= ScreenCols; ++col) cells.push_back(ScreenCell(col, row));
    return cells;
}

std::vector<std::vector<Cell>> Screenshot() {
    std::vector<std::vector<Cell>> rows;
    for (int row = 1; row <= ScreenRows; ++row) rows.push_back(Cells(row));
    return rows;
}

// A grid row as the screen shows it, UTF-8.
std::string Glyphs(const std::string& cp437) {
    std::string text;
    for (char ch : cp437) AppendUtf8(text, Cp437Glyph[static_cast<uint8_t>(ch)]);
    return text;
}

bool Inverse(int row) { return ScreenCell(1, row).bg == LightGrey && ScreenCell(80, row).bg == LightGrey; }

// The table's cells: table row i (1..10) on screen row 14 + i, column j at screen column 4j + 5.
std::string TableRow(int i) {
    std::u32string row(ScreenCols, U' ');
    for (int j = 1; j <= TableCols; ++j) row[4 * j + 4] = Cp437Glyph[SpecialChars[i - 1][j - 1]];
    std::string text;
    for (char32_t ch : row) AppendUtf8(text, ch);
    return text;
}

// The rows of each view on both screens, as the layouts place them. 24 rows: the message row is
// row 24, and the table's help takes the key bar's place; 25 rows: the message row is row 25,
// where the table's help stands too.
TEST(Layout, EveryRowOfBothScreens) {
    struct View {
        const char* what;
        std::string keys;
        std::string keyBar, row13;
        bool table;
        std::string message;  // on the message row
    };
    const std::string pen = "Current Drawing character is: ";
    const View views[] = {
        {"the editor", "", EditKeys, Name, false, ""},
        {"typed into", "X", EditKeys, Name + " (changed)", false, ""},
        {"draw mode", CtrlD, DrawKeys, pen + "Single Line", false, ""},
        {"the table", CtrlD + AltP, DrawKeys, pen + "☺", true, ""},
        {"the exit question", Esc, EditKeys, Name, false, Question},
        {"a save refused", "PK\xe2\x99\xa3\xe2\x99\xa0" + F10, EditKeys, Name + " (changed)", false,
         "Banner holds a ZIP record signature."},
        {"saving", F10, EditKeys, Name, false, "Saving current comments to zip..."},
    };
    for (int rows : {ShortScreenRows, ScreenRows}) {
        for (const View& view : views) {
            const std::string what = std::string(view.what) + " on " + std::to_string(rows) + " rows";
            Edited e(view.keys, rows);
            ASSERT_TRUE(e.code == ScriptEndedCode || e.code == 0) << what;
            EXPECT_EQ(ScreenRowText(1), Row(Title)) << what;
            for (int r = 1; r <= GridRows; ++r) EXPECT_EQ(ScreenRowText(r + 1), Glyphs(e.session.Lines[r])) << what;
            const bool helpInBar = view.table && rows == ShortScreenRows;
            EXPECT_EQ(ScreenRowText(12), Row(helpInBar ? TableHelp : view.keyBar)) << what;
            EXPECT_TRUE(Inverse(12)) << what;
            EXPECT_EQ(ScreenRowText(13), Row(view.row13)) << what;
            if (view.table) {
                EXPECT_EQ(ScreenRowText(14), Row(TableTitle)) << what;
                for (int i = 1; i <= TableRows; ++i) EXPECT_EQ(ScreenRowText(14 + i), TableRow(i)) << what << i;
                EXPECT_EQ(ScreenRowText(25), Row(rows == ScreenRows ? TableHelp : "")) << what;
                continue;
            }
            for (int row : {14, 18, 22, 23}) EXPECT_EQ(ScreenRowText(row), Row("")) << what << " row " << row;
            for (int row : {15, 16, 17, 19, 20, 21}) {
                EXPECT_NE(ScreenRowText(row), Row("")) << what << " row " << row;
                EXPECT_EQ(ScreenCell(1, row).fg, Yellow) << what << " row " << row;
            }
            EXPECT_EQ(ScreenRowText(rows), Row(view.message)) << what;
            EXPECT_EQ(ScreenRowText(rows == ScreenRows ? 24 : 25), Row("")) << what;
        }
    }
}

// The two screens differ only where the layouts do: the message row, and the table's help.
TEST(Layout, TheShorterScreenDiffersOnlyAtTheBottom) {
    const std::string scripts[] = {"",  "ab" + Down + CtrlN, CtrlD + Right + Down, CtrlD + AltP + Right + Down,
                                   Esc, "\xe2\x82\xac"};
    for (const std::string& keys : scripts) {
        Edited tall(keys, ScreenRows);
        const auto full = Screenshot();
        Edited shorter(keys, ShortScreenRows);
        const auto one = Screenshot();
        const bool table = keys.find(AltP) != std::string::npos;
        for (int row = 1; row <= ShortScreenRows - 1; ++row)
            if (!(table && row == 12)) {
                EXPECT_EQ(one[row - 1], full[row - 1]) << keys << " row " << row;
            }
        if (!table) {
            EXPECT_EQ(one[ShortScreenRows - 1], full[ScreenRows - 1]) << keys << ": the message row";
        }
    }
}

// F1 shows every key, on a screen that fits the shorter one; any key goes back to the screen as
// it was, and does nothing else.
TEST(Layout, HelpAndBack) {
    const std::string views[] = {"X", "X" + CtrlD + Right, "X" + CtrlD + AltP + Right};
    for (int rows : {ShortScreenRows, ScreenRows}) {
        for (const std::string& keys : views) {
            Edited before(keys, rows);
            const auto shown = Screenshot();
            const EditSession was = before.session;

            Edited help(keys + F1, rows);
            EXPECT_EQ(help.session.View, EditView::Help);
            std::string text;
            for (int row = 1; row <= ScreenRows; ++row) text += ScreenRowText(row) + "\n";
            EXPECT_TRUE(Inverse(1));
            for (const char* named :
                 {"Arrows",    "Home, ^Left", "^Right",  "End",   "PgUp, PgDn", "Ins",
                  "Enter",     "Backspace",   "Del",     "^N",    "^Y",         "Alt-U, ^U",
                  "Alt-E, ^R", "^D",          "F10, ^S", "Esc",   "^L",         "^C",
                  "^Z",        "F1",          "Alt-S",   "Alt-D", "Alt-P",      "Esc, move, then ^D"})
                EXPECT_NE(text.find(named), std::string::npos) << named;
            EXPECT_EQ(ScreenRowText(24), Row("")) << "the help fits 24 rows";
            EXPECT_EQ(ScreenRowText(25), Row(""));

            // Down would move and, in draw mode, draw; Enter would take the table's character.
            for (const std::string& back : {Down, Enter, std::string("q")}) {
                Edited returned(keys + F1 + back, rows);
                EXPECT_EQ(Screenshot(), shown) << keys << " then " << back;
                EXPECT_EQ(returned.session.View, was.View);
                EXPECT_EQ(returned.session.Lines, was.Lines);
                EXPECT_EQ(returned.session.CursorRow, was.CursorRow);
                EXPECT_EQ(returned.session.Draw.Pen, was.Draw.Pen);
            }
        }
    }
}

// Row 13 names the archive: as code page 437 glyphs, shortened from the left to leave room for
// "(changed)", which stands while the grid differs from the one opened.
TEST(Layout, TheArchivesNameAndWhetherTheGridChanged) {
    struct NameCase {
        const char* what;
        std::string name, keys, row13;
    };
    const std::string deep = "/srv/" + std::string(80, 'd') + "/a.zip";
    const NameCase cases[] = {
        {"as opened", Name, "", Name},
        {"typed into", Name, "X", Name + " (changed)"},
        {"typed back as it was", Name, "H", Name},
        {"a row deleted and the deletion undone", Name, CtrlY + AltU, Name},
        {"drawn into", Name, CtrlD + Right + Esc, Name + " (changed)"},
        {"shortened from the left", deep, "", "..." + deep.substr(deep.size() - 67)},
        {"shortened, changed", deep, "X", "..." + deep.substr(deep.size() - 67) + " (changed)"},
        // Characters the code page lacks, and controls, one "?" each: every one stands in one cell.
        {"no character wider than a cell", "/home/ann/\xe4\xb8\xad\x1b[2J\xc3\xa9.zip", "", "/home/ann/??[2Jé.zip"},
    };
    for (const NameCase& c : cases) {
        EditSession session;
        session.ArchiveName = c.name;
        StoredComment stored = AsStored(Comment);
        ASSERT_EQ(EditWithKeys(session, stored, c.keys), ScriptEndedCode) << c.what;
        EXPECT_EQ(ScreenRowText(13), Row(c.row13)) << c.what;
        const size_t mark = c.row13.find("(changed)");
        if (mark != std::string::npos) {
            EXPECT_EQ(ScreenCell(static_cast<int>(mark) + 1, 13).fg, Yellow) << c.what;
        }
    }
}

}  // namespace
