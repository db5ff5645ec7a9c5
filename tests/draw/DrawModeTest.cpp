// Draw mode through the whole program: an archive in a scratch folder, the editor driven by a
// script of terminal keys, and the saved comment and the screen read afterwards. The grid is read
// from a session of the test's own, on which the editor runs as the program runs it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comment/Lines.h"
#include "comment/Text.h"
#include "console/Console.h"
#include "editor/Editor.h"
#include "support/TestSupport.h"
#include "terminal/Cp437.h"

namespace {

using keys::AltD, keys::AltP, keys::AltS, keys::CtrlD;

std::string Times(int n, const std::string& key) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += key;
    return keys;
}

// From the editor's start at (1, 1) to (col, row) of the grid; the editor's moves draw nothing.
std::string MoveTo(int col, int row) { return Times(row - 1, keys::Down) + Times(col - 1, keys::Right); }

// Leaves draw mode and saves.
const std::string LeaveAndSave = keys::Esc + keys::F10;

// Code page 437 bytes as the screen shows them.
std::u32string Glyphs(const std::string& cp437) {
    std::u32string text;
    for (char ch : cp437) text += Cp437Glyph[static_cast<uint8_t>(ch)];
    return text;
}

std::u32string ScreenSpan(int col, int row, int len) {
    std::u32string text;
    for (int c = col; c < col + len; ++c) text += ScreenCell(c, row).ch;
    return text;
}

std::string Padded(const std::string& text) { return text + std::string(ScreenCols - text.size(), ' '); }
// UTF-8 text of a screen row: count the characters, not the bytes, when padding.
std::string PaddedRow(const std::string& utf8, int chars) { return utf8 + std::string(ScreenCols - chars, ' '); }

const std::string PenLabel = "Current Drawing character is: ";
const std::string DrawBar = "   ESC = Done│Alt-S = Single│Alt-D = Double│Alt-P = select Paint character";
constexpr int DrawBarChars = 74;

class Drawing : public ::testing::Test {
protected:
    TempDir dir;
    std::string zip = dir.File("archive.zip");
    EditSession session;  // the editor's state after EditInSession

    // Writes an archive with the comment and runs the program on it with the keys.
    int Edit(const std::string& comment, const std::string& keys) {
        WriteBytes(zip, StoredArchive({{"a.txt", "hello", ""}}, comment));
        return RunWithKeys({zip}, keys);
    }

    // Runs the editor on the fixture's session with the comment and the keys: the grid and the
    // pen can be read afterwards, beside the screen.
    int EditInSession(const std::string& comment, const std::string& keys) {
        StoredComment stored = AsStored(comment);
        return EditWithKeys(session, stored, keys);
    }

    // The comment the archive holds now, by its length field.
    std::string SavedComment() { return ArchiveComment(ReadBytes(zip)); }

    // Rows 1 to 10 of the session's grid without their trailing spaces.
    std::vector<std::string> Grid() const {
        std::vector<std::string> rows;
        for (int r = 1; r <= GridRows; ++r) rows.push_back(TrimRight(session.Lines[r]));
        return rows;
    }

    // Rows given from row 1 on, the rest blank.
    static std::vector<std::string> Rows(std::vector<std::string> rows) {
        rows.resize(GridRows);
        return rows;
    }

    // True when screen rows 2 to 11 show the session's grid.
    bool ScreenShowsGrid() const {
        for (int r = 1; r <= GridRows; ++r)
            if (ScreenSpan(1, r + 1, RowWidth) != Glyphs(session.Lines[r])) return false;
        return true;
    }
};

const std::string Vertical5 = Times(5, "    \xB3\r\n");   // │ in column 5 of rows 1 to 5
const std::string Vertical6 = Times(5, "     \xB3\r\n");  // │ in column 6 of rows 1 to 5

TEST_F(Drawing, ClosedBoxWithEitherPen) {
    struct BoxCase {
        const char* pen;
        std::string penKeys, top, middle, bottom;
    };
    const BoxCase cases[] = {
        {"single", "", "\xDA\xC4\xC4\xC4\xBF", "\xB3   \xB3", "\xC0\xC4\xC4\xC4\xD9"},
        {"double", AltD, "\xC9\xCD\xCD\xCD\xBB", "\xBA   \xBA", "\xC8\xCD\xCD\xCD\xBC"},
    };
    for (const auto& c : cases) {
        const std::string box = MoveTo(3, 2) + CtrlD + c.penKeys + Times(4, keys::Right) + Times(2, keys::Down) +
                                Times(4, keys::Left) + Times(2, keys::Up);
        // Still drawing: the cells are shown where they lie, white on black.
        ASSERT_EQ(EditInSession("", box), ScriptEndedCode) << c.pen;
        EXPECT_EQ(Grid(), Rows({"", "  " + c.top, "  " + c.middle, "  " + c.bottom})) << c.pen;
        EXPECT_EQ(ScreenSpan(1, 3, 8), U"  " + Glyphs(c.top) + U" ") << c.pen;
        EXPECT_EQ(ScreenSpan(1, 4, 8), U"  " + Glyphs(c.middle) + U" ") << c.pen;
        EXPECT_EQ(ScreenSpan(1, 5, 8), U"  " + Glyphs(c.bottom) + U" ") << c.pen;
        EXPECT_EQ(ScreenCell(7, 5).fg, White);
        EXPECT_EQ(ScreenCell(7, 5).bg, Black);
        EXPECT_TRUE(ScreenShowsGrid()) << c.pen;
        // Saved: the signature, a blank row 1 and the box.
        ASSERT_EQ(Edit("", box + LeaveAndSave), 0) << c.pen;
        EXPECT_EQ(SavedComment(),
                  std::string(Signature) + "\r\n  " + c.top + "\r\n  " + c.middle + "\r\n  " + c.bottom + "\r\n")
            << c.pen;
    }
}

TEST_F(Drawing, ADoubleRunCrossesASingleLineEitherWay) {
    const std::string crossed =
        Times(2, "    \xB3\r\n") + " \xCD\xCD\xCD\xD8\xCD\xCD\xCD\r\n" + Times(2, "    \xB3\r\n");
    const std::pair<const char*, std::string> runs[] = {
        {"rightwards", MoveTo(2, 3) + CtrlD + AltD + Times(6, keys::Right)},
        {"leftwards", MoveTo(8, 3) + CtrlD + AltD + Times(6, keys::Left)},
    };
    for (const auto& [what, keys] : runs) {
        ASSERT_EQ(Edit(Vertical5, keys + LeaveAndSave), 0) << what;
        EXPECT_EQ(SavedComment(), std::string(Signature) + crossed) << what;
    }
}

TEST_F(Drawing, ARunBesideALineJoinsItOnlyOnReachingIt) {
    const std::string toColumn5 = MoveTo(2, 3) + CtrlD + Times(3, keys::Right);
    ASSERT_EQ(EditInSession(Vertical6, toColumn5), ScriptEndedCode);
    EXPECT_EQ(Grid(), Rows({"     \xB3", "     \xB3", " \xC4\xC4\xC4\xC4\xB3", "     \xB3", "     \xB3"}));

    ASSERT_EQ(EditInSession(Vertical6, toColumn5 + keys::Right), ScriptEndedCode);
    EXPECT_EQ(Grid(), Rows({"     \xB3", "     \xB3", " \xC4\xC4\xC4\xC4\xB4", "     \xB3", "     \xB3"}));
    EXPECT_EQ(ScreenSpan(2, 4, 5), U"────┤");
    EXPECT_EQ(ScreenCell(6, 3).ch, U'│');
    EXPECT_EQ(ScreenCell(6, 5).ch, U'│');
}

TEST_F(Drawing, JumpKeysDrawTheWholeRun) {
    struct RunCase {
        const char* what;
        std::string comment;
        int col, row;
        std::string key;
        std::vector<std::string> expected;
    };
    const std::string line6 = Times(6, "\xC4");
    const std::string down = "   \xB3";
    // clang-format off
    const RunCase cases[] = {
        {"End over the letters of a row", "\r\nHello", 1, 2, keys::End, {"", line6}},
        {"End leftwards to just behind the text", "\r\nHi", 20, 2, keys::End, {"", "Hi" + Times(18, "\xC4")}},
        {"End on a blank row goes to column 1", "", 5, 2, keys::End, {"", Times(5, "\xC4")}},
        {"End onto column 80 when it holds text", "\r\n" + std::string(79, ' ') + "Z", 75, 2, keys::End,
         {"", std::string(74, ' ') + line6}},
        {"Home", "", 10, 2, keys::Home, {"", Times(10, "\xC4")}},
        {"Ctrl-Left", "", 5, 3, keys::CtrlLeft, {"", "", Times(5, "\xC4")}},
        {"Ctrl-Right", "", 75, 2, keys::CtrlRight, {"", std::string(74, ' ') + line6}},
        {"PgDn from row 3", "", 4, 3, keys::PgDn, {"", "", down, down, down, down, down, down, down, down}},
        {"PgUp from row 4", "", 4, 4, keys::PgUp, {down, down, down, down}},
    };
    // clang-format on
    for (const auto& c : cases) {
        ASSERT_EQ(EditInSession(c.comment, MoveTo(c.col, c.row) + CtrlD + c.key), ScriptEndedCode) << c.what;
        EXPECT_EQ(Grid(), Rows(c.expected)) << c.what;
        EXPECT_TRUE(ScreenShowsGrid()) << c.what;
    }
}

TEST_F(Drawing, KeysThatDoNotMoveTheCursorDrawNothing) {
    // Letters everywhere but column 80, so that any drawn cell would show.
    std::string comment;
    for (int r = 0; r < GridRows; ++r) comment += std::string(79, static_cast<char>('a' + r)) + "\r\n";
    struct StayCase {
        const char* what;
        int col, row;
        std::string key;
    };
    // clang-format off
    const StayCase cases[] = {
        {"Left at column 1", 1, 1, keys::Left},       {"Right at column 80", 80, 1, keys::Right},
        {"Up at row 1", 1, 1, keys::Up},              {"Down at row 10", 1, 10, keys::Down},
        {"Home at column 1", 1, 5, keys::Home},       {"Ctrl-Left at column 1", 1, 5, keys::CtrlLeft},
        {"Ctrl-Right at column 80", 80, 5, keys::CtrlRight}, {"PgDn at row 10", 3, 10, keys::PgDn},
        {"PgUp at row 1", 3, 1, keys::PgUp},          {"End already behind the text", 80, 5, keys::End},
        {"a letter", 5, 5, "q"},                      {"Enter", 5, 5, keys::Enter},
        {"Tab", 5, 5, "\t"},                          {"F2", 5, 5, "\x1bOQ"},
        {"Del", 5, 5, keys::Del},                     {"Ins", 5, 5, keys::Ins},
        {"Backspace", 5, 5, keys::Backspace},         {"F10", 5, 5, keys::F10},
    };
    // clang-format on
    const std::pair<const char*, std::string> pens[] = {{"single pen", ""}, {"paint pen", AltP + keys::Enter}};
    for (const auto& [pen, penKeys] : pens)
        for (const auto& c : cases) {
            ASSERT_EQ(EditInSession(comment, MoveTo(c.col, c.row) + CtrlD + penKeys + c.key), ScriptEndedCode)
                << c.what << ", " << pen;
            for (int r = 1; r <= GridRows; ++r)
                EXPECT_EQ(session.Lines[r], std::string(79, static_cast<char>('a' + r - 1)) + " ")
                    << c.what << ", " << pen << ", row " << r;
            EXPECT_TRUE(ScreenShowsGrid()) << c.what << ", " << pen;
        }
}

TEST_F(Drawing, ThePenFollowsTheAltKeysAndTheTable) {
    struct PenCase {
        const char* what;
        std::string keys;
        const char* label;  // row 13's pen text for a line pen; nullptr: the paint character
        uint8_t drawn;      // what a step right from column 1 leaves in columns 1 and 2
    };
    const PenCase cases[] = {
        {"the single pen on entry", "", "Single Line", 196},
        {"Alt-D", AltD, "Double Line", 205},
        {"Alt-S after Alt-D", AltD + AltS, "Single Line", 196},
        {"Enter at the first Alt-P takes row 1, column 1", AltP + keys::Enter, nullptr, 1},
        {"the highlight moves right and down", AltP + Times(2, keys::Right) + keys::Down + keys::Enter, nullptr, 25},
        {"the highlight stops at the top and left edges", AltP + keys::Up + keys::Left + keys::Enter, nullptr, 1},
        {"the highlight stops at the right edge", AltP + Times(20, keys::Right) + keys::Enter, nullptr, 22},
        {"the highlight stops at the bottom edge", AltP + Times(12, keys::Down) + keys::Enter, nullptr, 249},
        {"the blank of row 10", AltP + Times(9, keys::Down) + Times(8, keys::Right) + keys::Enter, nullptr, ' '},
        {"a box character of the table paints as it is",
         AltP + Times(5, keys::Down) + Times(8, keys::Right) + keys::Enter, nullptr, 197},
        {"Esc in the table keeps a line pen", AltD + AltP + keys::Right + keys::Esc, "Double Line", 205},
        {"Esc in the table keeps a paint pen", AltP + keys::Right + keys::Enter + AltP + keys::Down + keys::Esc,
         nullptr, 2},
        {"a second Alt-P starts where the first left off",
         AltP + keys::Right + keys::Enter + AltP + keys::Right + keys::Enter, nullptr, 3},
        {"Alt-S, Alt-D and Alt-P do nothing in the table", AltP + keys::Right + AltS + AltD + AltP + keys::Enter,
         nullptr, 2},
        {"Alt-S replaces a paint pen", AltP + keys::Enter + AltS, "Single Line", 196},
        {"Alt-D replaces a paint pen", AltP + keys::Enter + AltD, "Double Line", 205},
        // Typed text is never a key: á is 160 and Ö 153, the codes of Alt-D and Alt-P.
        {"á typed is not Alt-D", "\xC3\xA1", "Single Line", 196},
        {"Ö typed is not Alt-P", "\xC3\x96" + keys::Enter, "Single Line", 196},
        {"ƒ typed is not Alt-S", AltD + "\xC6\x92", "Double Line", 205},
        {"← and ═ typed in the table neither close it nor move the highlight",
         AltP + "\xE2\x86\x90\xE2\x95\x90\xE2\x95\x90" + keys::Right + keys::Enter, nullptr, 2},
    };
    for (const auto& c : cases) {
        const std::string keys = CtrlD + c.keys + keys::Right;
        ASSERT_EQ(EditInSession("abc", keys), ScriptEndedCode) << c.what;
        const std::string drawn(2, static_cast<char>(c.drawn));
        EXPECT_EQ(session.Lines[1].substr(0, 3), drawn + "c") << c.what;
        std::u32string row13 = ScreenSpan(1, 13, ScreenCols);
        std::u32string pen = c.label ? std::u32string(c.label, c.label + 11) : std::u32string(1, Cp437Glyph[c.drawn]);
        std::u32string label(PenLabel.begin(), PenLabel.end());
        EXPECT_EQ(row13, label + pen + std::u32string(ScreenCols - label.size() - pen.size(), U' ')) << c.what;
        EXPECT_EQ(ScreenCell(31, 13).fg, Yellow) << c.what;
        // One Esc leaves draw mode from here, whatever the table saw before.
        ASSERT_EQ(Edit("abc", keys + LeaveAndSave), 0) << c.what;
        EXPECT_EQ(SavedComment(), std::string(Signature) + drawn + "c\r\n") << c.what;
    }
}

// A box pasted as UTF-8 text while drawing or while the table is open changes nothing: ═ ╚ ╔ ╦
// and the rest are the codes of movement keys, ← that of Esc, ♦ that of Ctrl-D.
TEST_F(Drawing, PastedTextDoesNothing) {
    // The rows of the box without line breaks: Enter is a key (it takes the table's character).
    const std::string box = "\xE2\x95\x94\xE2\x95\x90\xE2\x95\xA6\xE2\x95\x97"          // ╔═╦╗
                            "\xE2\x94\x82\xC3\xA9\xE2\x94\x82\xE2\x99\xA6\xE2\x86\x90"  // │é│♦←
                            "\xE2\x95\x9A\xE2\x95\x90\xE2\x95\xA9\xE2\x95\x9D";         // ╚═╩╝
    const std::string comment = "Hello\r\nWorld";
    // Without the paste: where drawing leaves the grid and the screen.
    const std::string before = MoveTo(3, 2) + CtrlD;
    const std::string after = keys::Right;  // one step right draws ─ into (3, 2) and (4, 2)
    ASSERT_EQ(EditInSession(comment, before + after), ScriptEndedCode);
    const std::vector<std::string> drawn = Grid();
    std::vector<Cell> screen;
    for (int row = 1; row <= ScreenRows; ++row)
        for (int col = 1; col <= ScreenCols; ++col) screen.push_back(ScreenCell(col, row));
    ASSERT_EQ(drawn[1], "Wo\xC4\xC4"
                        "d");

    const std::pair<const char*, std::string> pastes[] = {
        {"while drawing", before + box + after},
        {"in the open table", before + AltP + box + keys::Esc + after},
    };
    for (const auto& [what, keys] : pastes) {
        ASSERT_EQ(EditInSession(comment, keys), ScriptEndedCode) << what;
        EXPECT_EQ(Grid(), drawn) << what;
        for (int row = 1; row <= ScreenRows; ++row)
            for (int col = 1; col <= ScreenCols; ++col)
                ASSERT_EQ(ScreenCell(col, row), screen[(row - 1) * ScreenCols + col - 1])
                    << what << " " << col << "," << row;
        // Still in draw mode: one Esc leaves it, F10 saves what was drawn.
        ASSERT_EQ(Edit(comment, keys + LeaveAndSave), 0) << what;
        EXPECT_EQ(SavedComment(), std::string(Signature) + "Hello\r\nWo\xC4\xC4"
                                                           "d\r\n")
            << what;
    }
}

TEST_F(Drawing, PaintingWritesThePenIntoEveryCellOfTheRun) {
    const std::string text = Times(3, "Hello World\r\n");
    const std::string heart = AltP + Times(2, keys::Right) + keys::Enter;  // code 3
    const std::string blank = AltP + Times(9, keys::Down) + Times(8, keys::Right) + keys::Enter;
    struct PaintCase {
        const char* what;
        int col, row;
        std::string pen, moves;
        std::vector<std::string> expected;
    };
    // clang-format off
    const PaintCase cases[] = {
        {"rightwards, the start cell included", 1, 1, heart, Times(3, keys::Right),
         {"\x03\x03\x03\x03o World", "Hello World", "Hello World"}},
        {"leftwards", 5, 2, heart, Times(2, keys::Left), {"Hello World", "He\x03\x03\x03 World", "Hello World"}},
        {"downwards", 2, 1, heart, Times(2, keys::Down), {"H\x03llo World", "H\x03llo World", "H\x03llo World"}},
        {"upwards", 11, 3, heart, Times(2, keys::Up), {"Hello Worl\x03", "Hello Worl\x03", "Hello Worl\x03"}},
        {"a blank over letters", 1, 1, blank, Times(4, keys::Right), {"      World", "Hello World", "Hello World"}},
        {"a blank down a column", 7, 1, blank, Times(2, keys::Down), {"Hello  orld", "Hello  orld", "Hello  orld"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        ASSERT_EQ(EditInSession(text, MoveTo(c.col, c.row) + CtrlD + c.pen + c.moves), ScriptEndedCode) << c.what;
        EXPECT_EQ(Grid(), Rows(c.expected)) << c.what;
        EXPECT_TRUE(ScreenShowsGrid()) << c.what;
    }
}

TEST_F(Drawing, TheStatusRowsAndTheTableOnScreen) {
    ASSERT_EQ(Edit("", CtrlD), ScriptEndedCode);
    EXPECT_EQ(ScreenRowText(12), PaddedRow(DrawBar, DrawBarChars));
    for (int col = 1; col <= ScreenCols; ++col) {
        EXPECT_EQ(ScreenCell(col, 12).fg, Black) << col;
        EXPECT_EQ(ScreenCell(col, 12).bg, LightGrey) << col;
    }
    EXPECT_EQ(ScreenRowText(13), Padded(PenLabel + "Single Line"));
    EXPECT_EQ(ScreenCell(30, 13).fg, White);
    EXPECT_EQ(ScreenCell(31, 13).fg, Yellow);
    EXPECT_EQ(ScreenCell(41, 13).fg, Yellow);
    EXPECT_EQ(ScreenCell(41, 13).bg, Black);

    // The table open, the highlight moved to row 2, column 3 and not yet chosen.
    ASSERT_EQ(Edit("", CtrlD + AltP + Times(2, keys::Right) + keys::Down), ScriptEndedCode);
    EXPECT_EQ(ScreenRowText(14), Padded("                    Table of Special Characters"));
    EXPECT_EQ(ScreenCell(21, 14).fg, Yellow);
    EXPECT_EQ(ScreenRowText(25), Padded("Use arrows to select character.  Esc to abort.  Enter to select."));
    // Spot checks of the table: code 1 first, 23 and then the blanks in row 10, the tees of row 6.
    EXPECT_EQ(ScreenSpan(8, 15, 7), U" ☺   ☻ ");
    EXPECT_EQ(ScreenSpan(62, 15, 5), U"   ▬ ");
    EXPECT_EQ(ScreenSpan(9, 20, 5), U"┤   ╛");
    EXPECT_EQ(ScreenCell(65, 20).ch, U'╦');
    EXPECT_EQ(ScreenSpan(29, 24, 13), U"■   \u00A0   ↨    ");
    EXPECT_EQ(ScreenCell(9, 24).ch, U'∙');
    EXPECT_EQ(ScreenCell(13, 15).fg, White);
    // The highlight: space, character, space in inverse; the cell it left back in white on black.
    EXPECT_EQ(ScreenSpan(16, 16, 3), U" ↓ ");
    for (int col = 16; col <= 18; ++col) {
        EXPECT_EQ(ScreenCell(col, 16).fg, Black) << col;
        EXPECT_EQ(ScreenCell(col, 16).bg, LightGrey) << col;
    }
    EXPECT_EQ(ScreenCell(15, 16).bg, Black);
    EXPECT_EQ(ScreenCell(19, 16).bg, Black);
    EXPECT_EQ(ScreenCell(17, 15).bg, Black);
    EXPECT_EQ(ScreenCell(17, 15).fg, White);
    // Row 13 names the highlighted character before it is chosen.
    EXPECT_EQ(ScreenRowText(13), PaddedRow(PenLabel + "↓", static_cast<int>(PenLabel.size()) + 1));

    // Closing the table brings back the editor's disclaimer area on rows 14 to 25.
    ASSERT_EQ(Edit("", ""), ScriptEndedCode);
    std::vector<Cell> disclaimer;
    for (int row = 14; row <= ScreenRows; ++row)
        for (int col = 1; col <= ScreenCols; ++col) disclaimer.push_back(ScreenCell(col, row));
    for (const std::string& close : {keys::Enter, keys::Esc}) {
        ASSERT_EQ(Edit("", CtrlD + AltP + keys::Right + close), ScriptEndedCode);
        for (int row = 14; row <= ScreenRows; ++row)
            for (int col = 1; col <= ScreenCols; ++col)
                ASSERT_EQ(ScreenCell(col, row), disclaimer[(row - 14) * ScreenCols + col - 1]) << col << "," << row;
        EXPECT_EQ(ScreenRowText(12), PaddedRow(DrawBar, DrawBarChars));
    }
}

TEST_F(Drawing, EveryEntryStartsWithTheSinglePenAndTheFirstTableCell) {
    const std::string firstStay = CtrlD + AltP + Times(2, keys::Right) + keys::Down + keys::Enter + keys::Esc;
    ASSERT_EQ(EditInSession("", firstStay + CtrlD + keys::Right + AltP), ScriptEndedCode);
    EXPECT_EQ(session.Lines[1].substr(0, 3), "\xC4\xC4 ");
    EXPECT_EQ(ScreenSpan(8, 15, 3), U" ☺ ");
    EXPECT_EQ(ScreenCell(9, 15).bg, LightGrey);
    EXPECT_EQ(ScreenSpan(31, 13, 1), U"☺");
}

TEST_F(Drawing, LeavingRestoresRowsTwoToTwentyFiveAndLeavesTheTitleBar) {
    // The editor's screen with insert mode on, before any drawing.
    ASSERT_EQ(Edit("Hello", keys::Ins), ScriptEndedCode);
    ASSERT_NE(ScreenRowText(1).find("Ins On "), std::string::npos);
    std::vector<Cell> editor;
    for (int row = 1; row <= ScreenRows; ++row)
        for (int col = 1; col <= ScreenCols; ++col) editor.push_back(ScreenCell(col, row));

    // Through both draw-mode states and back, drawing nothing.
    ASSERT_EQ(Edit("Hello", keys::Ins + CtrlD + AltD + AltP + keys::Right + keys::Esc + keys::Esc), ScriptEndedCode);
    for (int row = 1; row <= ScreenRows; ++row)
        for (int col = 1; col <= ScreenCols; ++col)
            ASSERT_EQ(ScreenCell(col, row), editor[(row - 1) * ScreenCols + col - 1]) << col << "," << row;

    // With a drawing, rows 2 to 11 show the grid again and editing goes on with insert mode on.
    ASSERT_EQ(EditInSession("Hello", keys::Ins + MoveTo(1, 3) + CtrlD + Times(3, keys::Right) + keys::Esc + "x"),
              ScriptEndedCode);
    EXPECT_EQ(TrimRight(session.Lines[3]), "\xC4\xC4\xC4x\xC4");
    EXPECT_TRUE(ScreenShowsGrid());
    EXPECT_NE(ScreenRowText(1).find("Ins On "), std::string::npos);
}

}  // namespace
