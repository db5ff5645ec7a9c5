// The editor's screen is drawn whole from the session before each key (DrawScreen), and the
// editing procedures only change the session: what the screen shows follows from the session
// alone, whatever the screen held before, and a second drawing of the same session sends nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comment/Lines.h"
#include "console/Console.h"
#include "draw/Draw.h"
#include "editor/Editor.h"
#include "support/TestSupport.h"
#include "terminal/Renderer.h"

namespace {

using namespace keys;

// Every cell of the screen model and where its cursor stands.
struct Screenshot {
    std::vector<Cell> cells;
    int cursorX = 0, cursorY = 0;
    bool operator==(const Screenshot&) const = default;
};

Screenshot TakeScreenshot() {
    Screenshot shot;
    for (int row = 1; row <= ScreenRows; ++row)
        for (int col = 1; col <= ScreenCols; ++col) shot.cells.push_back(ScreenCell(col, row));
    shot.cursorX = WhereX();
    shot.cursorY = WhereY();
    return shot;
}

// The first cell where two screenshots differ, for the failure message.
std::string FirstDifference(const Screenshot& a, const Screenshot& b) {
    for (size_t i = 0; i < a.cells.size() && i < b.cells.size(); ++i)
        if (!(a.cells[i] == b.cells[i]))
            return "cell " + std::to_string(i % ScreenCols + 1) + "," + std::to_string(i / ScreenCols + 1);
    return "cursor " + std::to_string(a.cursorX) + "," + std::to_string(a.cursorY) + " against " +
           std::to_string(b.cursorX) + "," + std::to_string(b.cursorY);
}

// Fills the screen model with glyphs of every code in every colour pair, then puts the cursor and
// the colours somewhere no drawing leaves them. From the bottom-right cell back, so that the scroll
// that writing it brings leaves garbage above it.
void FillWithGarbage() {
    for (int row = ScreenRows; row >= 1; --row)
        for (int col = ScreenCols; col >= 1; --col) {
            TextColor(static_cast<uint8_t>((col * 7 + row * 3) % 16));
            TextBackground(static_cast<uint8_t>((col + row * 5) % 16));
            GotoXY(col, row);
            WriteGlyphs(std::string(1, static_cast<char>((col * 31 + row * 17) % 256)));
        }
    TextColor(3);
    TextBackground(5);
    GotoXY(40, 20);
}

const std::string Comment = "Hello\r\n    \xB3\r\nWorld";

// Keys that leave the editor in each of its views, and in the states within them that the screen
// shows differently.
struct ViewCase {
    const char* what;
    std::string keys;
    int rows = ScreenRows;  // the terminal's: ShortScreenRows for the layout of one row less
};
// clang-format off
const ViewCase Views[] = {
    {"the editor at its start", ""},
    {"insert mode, typed, a row split", Ins + "ab" + Down + CtrlN + End},
    {"draw mode, lines drawn with both pens", Down + CtrlD + Right + Right + Down + AltD + Left},
    {"draw mode with a paint character", CtrlD + AltP + Right + Enter + Down},
    {"the table, its highlight moved", CtrlD + AltP + Right + Right + Down + Left},
    {"the table left with Esc", CtrlD + AltP + Down + Esc},
    {"the exit question", "X" + Esc},
    {"the question answered N", "X" + Esc + Pause + "n" + Right},
    {"N, then draw mode", Esc + Pause + "n" + CtrlD + Right},
    {"N, then the table opened and closed", Esc + Pause + "n" + CtrlD + AltP + Right + Esc},
    {"N, then draw mode left", Esc + Pause + "n" + CtrlD + Right + Esc},
    {"saved", "ab" + F10},
    {"saved after N", Esc + Pause + "n" + F10},
    {"left with Y", "X" + Esc + Pause + "y"},
    {"the table again, elsewhere", CtrlD + AltP + Down + Down + Down + Right + AltP},
    {"the help", "X" + F1},
    {"characters left out, a paste past the grid", PgDn + CtrlRight + PasteStart + "ab\xe2\x82\xac" + PasteEnd},
    {"the help from the table", CtrlD + AltP + F1},
    {"undone", "abc" + Down + "d" + AltU},
    {"the editor on 24 rows", "X", ShortScreenRows},
    {"the table on 24 rows", CtrlD + AltP + Right, ShortScreenRows},
    {"the exit question on 24 rows", Esc, ShortScreenRows},
};
// clang-format on

// A session the editor left, and the screen it left with it, drawn key by key.
struct Edited {
    const char* what;
    EditSession session;
    Screenshot screen;
};

std::vector<Edited> EditEveryView() {
    std::vector<Edited> edited;
    for (const ViewCase& view : Views) {
        Edited e{view.what, {}, {}};
        StoredComment stored = AsStored(Comment);
        const ScreenOfRows rows(view.rows);
        const int code = EditWithKeys(e.session, stored, view.keys);
        EXPECT_TRUE(code == 0 || code == ScriptEndedCode) << view.what << ": " << code;
        e.screen = TakeScreenshot();
        edited.push_back(e);
    }
    return edited;
}

TEST(EditorScreen, IsDrawnFromTheSessionAlone) {
    const std::vector<Edited> edited = EditEveryView();
    std::string sent;
    CapturedConsole captured(sent);
    // Drawn later, each after the others ran, onto a screen of garbage: the same cells and cursor.
    for (const Edited& e : edited) {
        FillWithGarbage();
        DrawScreen(e.session);
        const Screenshot drawn = TakeScreenshot();
        EXPECT_TRUE(drawn == e.screen) << e.what << ": " << FirstDifference(drawn, e.screen);
    }
    // Each case leaves a screen of its own, so that a drawing that mixed them up would show above.
    for (size_t i = 1; i < edited.size(); ++i) EXPECT_FALSE(edited[i].screen == edited[i - 1].screen) << edited[i].what;
}

TEST(EditorScreen, DrawingTheSameSessionAgainSendsNothing) {
    const std::vector<Edited> edited = EditEveryView();
    std::string sent;
    CapturedConsole captured(sent);
    InitConsole();
    SetConsoleMode(ConsoleMode::Screen);
    for (const Edited& e : edited) {
        FillWithGarbage();
        FlushConsole();
        sent.clear();
        DrawScreen(e.session);
        FlushConsole();
        EXPECT_FALSE(sent.empty()) << e.what;  // the garbage replaced
        sent.clear();
        DrawScreen(e.session);
        FlushConsole();
        EXPECT_EQ(sent, "") << e.what;
    }
    SetConsoleMode(ConsoleMode::Plain);
}

// The editing procedures change the session and nothing on the screen: the screen changes only
// when it is drawn, before the next key.
TEST(EditorScreen, EditingChangesTheSessionOnly) {
    struct ProcedureCase {
        const char* what;
        std::function<void(EditSession&)> setUp, edit;
    };
    auto at = [](uint8_t col, uint8_t row) {
        return [col, row](EditSession& s) {
            s.CursorCol = col;
            s.CursorRow = row;
        };
    };
    auto inserting = [](uint8_t col, uint8_t row) {
        return [col, row](EditSession& s) {
            s.CursorCol = col;
            s.CursorRow = row;
            s.InsertMode = true;
        };
    };
    auto penAt = [](uint8_t pen, uint8_t col, uint8_t row) {
        return [pen, col, row](EditSession& s) {
            s.Draw.Pen = pen;
            s.CursorCol = col;
            s.CursorRow = row;
        };
    };
    // clang-format off
    const ProcedureCase cases[] = {
        {"TypeChar, overwriting", at(2, 1), [](EditSession& s) { TypeChar(s, 'Q'); }},
        {"TypeChar, inserting", inserting(2, 1), [](EditSession& s) { TypeChar(s, 'Q'); }},
        {"TypeChar in column 80", at(80, 3), [](EditSession& s) { TypeChar(s, 'Q'); }},
        {"Backspace", at(3, 1), ::Backspace},
        {"DeleteChar", at(1, 3), DeleteChar},
        {"EnterKey in insert mode", inserting(3, 1), EnterKey},
        {"SplitLine", at(3, 3), SplitLine},
        {"DeleteLine", at(1, 1), DeleteLine},
        {"DrawSegment, a single line across the text", penAt(SingleLine, 8, 2),
         [](EditSession& s) { DrawSegment(s, 1, 2); }},
        {"DrawSegment, a double line down across a line", penAt(DoubleLine, 5, 4),
         [](EditSession& s) { DrawSegment(s, 5, 1); }},
        {"DrawHorizontalStep with a paint character", penAt(3, 1, 3),
         [](EditSession& s) { DrawHorizontalStep(s, 1); }},
        {"DrawVerticalStep with a paint character", penAt(3, 1, 1),
         [](EditSession& s) { DrawVerticalStep(s, 1); }},
        {"RecomputeJunction above a line", penAt(SingleLine, 1, 1),
         [](EditSession& s) { RecomputeJunction(s, 5, 1); }},
    };
    // clang-format on
    std::string sent;
    CapturedConsole captured(sent);
    for (const ProcedureCase& c : cases) {
        EditSession session;
        StoredComment stored = AsStored(Comment);
        ASSERT_TRUE(LoadLines(stored, session.Lines)) << c.what;
        c.setUp(session);
        const Grid before = session.Lines;
        InitConsole();
        FillWithGarbage();
        const Screenshot screen = TakeScreenshot();
        c.edit(session);
        EXPECT_NE(session.Lines, before) << c.what;  // it did edit
        const Screenshot after = TakeScreenshot();
        EXPECT_TRUE(after == screen) << c.what << ": " << FirstDifference(after, screen);
    }
}

}  // namespace
