// What the renderer sends to the terminal: the console in Screen mode with its output captured,
// each frame compared byte for byte, and the text of Plain and Stream mode. A frame holds only
// what differs from what the terminal was last sent; colours are PC colours in ECMA-48 order
// (light grey 37, yellow 93, background grey 47).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/Console.h"
#include "support/TestSupport.h"
#include "terminal/Renderer.h"

namespace {

const std::string HideCursor = "\x1b[?25l", ShowCursor = "\x1b[?25h";

std::string Move(int col, int row) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// The console in Screen mode, its first frame (the whole blank screen, light grey on black,
// cursor at (1, 1)) already sent, so that a case sees only what its own operations send.
class Renderer : public ::testing::Test {
protected:
    std::string out;

    void SetUp() override { Start(); }
    void TearDown() override {
        ShowRows(ScreenRows);
        SetConsoleMode(ConsoleMode::Plain);
        SetConsoleCapture(nullptr);
    }

    void Start() {
        SetConsoleCapture(&out);
        InitConsole();
        SetConsoleMode(ConsoleMode::Screen);
        FlushConsole();
        out.clear();
    }

    // What one flush after the operations sends.
    std::string Frame(const std::function<void()>& operations) {
        out.clear();
        operations();
        FlushConsole();
        return out;
    }
};

TEST_F(Renderer, EachFrameSendsWhatChangedOnly) {
    struct FrameCase {
        const char* what;
        std::function<void()> before;  // sent in a frame of its own first
        std::function<void()> operations;
        std::string sent;
    };
    auto nothing = [] {};
    // clang-format off
    const FrameCase cases[] = {
        {"nothing changed", nothing, nothing, ""},
        {"a flush right after a flush", [] { GotoXY(3, 3); WriteText("abc"); }, nothing, ""},
        {"cells written again as they are, the cursor back", nothing,
         [] { GotoXY(5, 5); WriteText("  "); GotoXY(1, 1); }, ""},
        {"only the cursor moved", nothing, [] { GotoXY(10, 5); }, Move(10, 5)},
        {"typing at the cursor: the glyph alone", [] { GotoXY(40, 12); }, [] { WriteText("x"); }, "x"},
        {"one changed cell, the cursor behind it: one move and the glyph", nothing,
         [] { GotoXY(40, 12); WriteText("x"); }, Move(40, 12) + "x"},
        {"one changed cell, the cursor elsewhere: there and back", nothing,
         [] { GotoXY(40, 12); WriteText("x"); GotoXY(1, 1); }, Move(40, 12) + "x" + Move(1, 1)},
        {"a run of cells: one move", nothing, [] { GotoXY(3, 2); WriteText("abc"); }, Move(3, 2) + "abc"},
        {"two runs in a row: a move each", nothing,
         [] { GotoXY(3, 2); WriteText("ab"); GotoXY(10, 2); WriteText("c"); },
         Move(3, 2) + "ab" + Move(10, 2) + "c"},
        {"a glyph beyond ASCII as UTF-8", nothing, [] { WriteText("\xC4\x01"); }, "\xE2\x94\x80\xE2\x98\xBA"},
        {"a new text colour: named once, alone", nothing, [] { TextColor(Yellow); WriteText("ab"); },
         "\x1b[93mab"},
        {"both colours new", nothing, [] { TextColor(Black); TextBackground(LightGrey); WriteText("a"); },
         "\x1b[30;47ma"},
        {"a colour and back", nothing,
         [] { TextColor(Yellow); WriteText("a"); TextColor(LightGrey); WriteText("b"); },
         "\x1b[93ma\x1b[37mb"},
        {"the colour of the last frame is not sent again", [] { TextColor(Yellow); WriteText("a"); },
         [] { WriteText("b"); }, "b"},
        {"a colour with nothing written in it sends nothing", nothing, [] { TextColor(Yellow); }, ""},
        {"a cell changing colour only", [] { WriteText("a"); },
         [] { GotoXY(1, 1); TextBackground(LightGrey); WriteText("a"); }, Move(1, 1) + "\x1b[47ma"},
        {"ClrEol to column 80: the cursor is placed again, never taken as wrapped", nothing,
         [] { GotoXY(78, 4); TextBackground(LightGrey); ClrEol(); },
         Move(78, 4) + "\x1b[47m   " + Move(78, 4)},
        {"the bottom-right cell: one glyph, no line feed, no scroll", nothing,
         [] { GotoXY(80, 25); TextBackground(LightGrey); ClrEol(); },
         Move(80, 25) + "\x1b[47m " + Move(80, 25)},
        {"the bell", nothing, [] { Bell(); }, "\a"},
        {"cells on two rows: the terminal's cursor stays hidden, never shown at the end", nothing,
         [] { GotoXY(1, 2); WriteText("a"); GotoXY(1, 3); WriteText("b"); },
         Move(1, 2) + "a" + Move(1, 3) + "b"},
        {"DelLine: the rows below move up, only the cells that differ are sent",
         [] { GotoXY(1, 2); WriteText("ab"); GotoXY(1, 3); WriteText("a"); },
         [] { GotoXY(1, 1); DelLine(); },
         Move(1, 1) + "ab" + Move(2, 2) + " " + Move(1, 3) + " " + Move(1, 1)},
    };
    // clang-format on
    for (const FrameCase& c : cases) {
        Start();
        Frame(c.before);
        EXPECT_EQ(Frame(c.operations), c.sent) << c.what;
    }
}

TEST_F(Renderer, TypingSendsEachGlyphAndNothingElse) {
    // Ten keys typed on a full screen: ten bytes in all, not ten screens.
    for (int row = 1; row <= ScreenRows - 1; ++row) {
        GotoXY(1, row);
        WriteText(std::string(ScreenCols, static_cast<char>('a' + row % 26)));
    }
    GotoXY(1, 5);
    Frame([] {});
    std::string sent;
    for (char ch : std::string("0123456789")) sent += Frame([ch] { WriteText(std::string(1, ch)); });
    EXPECT_EQ(sent, "0123456789");
}

TEST_F(Renderer, AFrameAfterInvalidateClearsAndSendsEveryCell) {
    // Ctrl-L, resume and resize: the terminal's cursor hidden again (stray output may have shown
    // it), the terminal cleared and the whole screen sent, row by row with a move each (the cursor
    // is never left to wrap), then the cursor placed, still hidden.
    GotoXY(1, 1);
    TextColor(Yellow);
    WriteText("top");
    TextColor(LightGrey);
    GotoXY(7, 9);
    InvalidateTerminal();
    std::string expected = HideCursor + "\x1b[0m\x1b[H\x1b[2J";
    for (int row = 1; row <= ScreenRows; ++row) {
        if (row == 1) {
            expected += "\x1b[0;93;40mtop\x1b[37m" + std::string(ScreenCols - 3, ' ');
        } else {
            expected += Move(1, row) + std::string(ScreenCols, ' ');
        }
    }
    expected += Move(7, 9);
    EXPECT_EQ(Frame([] {}), expected);
    EXPECT_EQ(Frame([] {}), "");
}

TEST_F(Renderer, NoFrameShowsTheTerminalsCursor) {
    // The screen's highlighted cell is the cursor: whatever the frames hold (rows scrolled, rows
    // deleted, colours, a repaint, the bell), the terminal's own cursor is never shown while the
    // screen shows, and only leaving Screen mode shows it.
    out.clear();
    for (int round = 0; round < 30; ++round) {
        TextColor(static_cast<uint8_t>(round % 16));
        GotoXY(1 + round % 80, 1 + round % 25);
        WriteText(std::string(static_cast<size_t>(100 + round), static_cast<char>('a' + round % 26)));
        if (round % 3 == 0) DelLine();
        if (round % 5 == 0) InvalidateTerminal();
        if (round % 7 == 0) Bell();
        FlushConsole();
    }
    EXPECT_EQ(out.find(ShowCursor), std::string::npos);
    EXPECT_NE(out.find(HideCursor), std::string::npos);  // the repaints hid it again
    SetConsoleMode(ConsoleMode::Stream);
    EXPECT_EQ(out.find(ShowCursor), out.size() - std::string(ShowCursor + "\x1b[?1036r\x1b[?1049l").size());
}

TEST_F(Renderer, ShowsTheScreenItIsHanded) {
    // The screen's cells and cursor come with each flush, the console's or any other: a frame is
    // what differs from the last screen sent, whoever holds it.
    static ScreenCells other;  // blank, as the console's screen that the first frame sent
    other[4][9] = Cell{U'x', Yellow, Black};
    out.clear();
    FlushOutput(ScreenImage{other, 10, 5});
    EXPECT_EQ(out, Move(10, 5) + "\x1b[93mx" + Move(10, 5));
    // The console's screen again: the cell (where the terminal's cursor stands) and the cursor go back.
    EXPECT_EQ(Frame([] {}), "\x1b[37m " + Move(1, 1));
}

TEST_F(Renderer, ModesAndAHiddenScreen) {
    // Leaving Screen mode puts the colours, bracketed paste, autowrap, the cursor, the user's own
    // metaSendsEscape and last the shell's screen back; entering it takes the alternate screen,
    // saves and sets metaSendsEscape (Alt sends Esc and the key), hides the terminal's cursor (the
    // highlighted cell is the cursor), turns autowrap off (so the bottom-right cell never scrolls),
    // asks for bracketed paste and clears. Each at once, whatever else is pending.
    out.clear();
    SetConsoleMode(ConsoleMode::Stream);
    EXPECT_EQ(out, "\x1b[0m\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[?1036r\x1b[?1049l");
    EXPECT_EQ(ModeOnTerminal(), ConsoleMode::Stream);
    out.clear();
    SetConsoleMode(ConsoleMode::Screen);
    EXPECT_EQ(out, "\x1b[?1049h\x1b[?1036s\x1b[?1036h\x1b[?25l\x1b[?7l\x1b[?2004h\x1b[0m\x1b[H\x1b[2J");
    EXPECT_EQ(ModeOnTerminal(), ConsoleMode::Screen);  // the emergency restore gives them back
    Frame([] {});

    // While the terminal cannot show the screen (too small), nothing of it is sent; the model
    // keeps up, and the repaint once it shows again has what was written meanwhile.
    ShowScreen(false);
    EXPECT_EQ(Frame([] {
                  GotoXY(5, 5);
                  WriteText("hidden");
              }),
              "");
    EXPECT_EQ(ScreenRowText(5).substr(4, 6), "hidden");
    ShowScreen(true);
    InvalidateTerminal();
    std::string repaint = Frame([] {});
    EXPECT_EQ(repaint.rfind(HideCursor + "\x1b[0m\x1b[H\x1b[2J", 0), 0u);
    EXPECT_NE(repaint.find(Move(1, 5) + "    hidden"), std::string::npos);
}

TEST_F(Renderer, ATerminalOfOneRowLessIsSentNoLastRow) {
    // On 24 rows the 25th is never sent (the terminal would put it on its last row); once the
    // terminal has it again, it is sent whole with the next frame.
    ShowRows(ShortScreenRows);
    EXPECT_EQ(Frame([] {
                  GotoXY(1, 24);
                  WriteText("a");
                  GotoXY(1, 25);
                  WriteText("b");
                  GotoXY(2, 24);
              }),
              Move(1, 24) + "a");
    InvalidateTerminal();
    std::string repaint = Frame([] {});
    EXPECT_NE(repaint.find(Move(1, 24) + "a"), std::string::npos);
    EXPECT_EQ(repaint.find(Move(1, 25)), std::string::npos);
    ShowRows(ScreenRows);
    repaint = Frame([] {});
    EXPECT_EQ(repaint.rfind(HideCursor + "\x1b[0m\x1b[H\x1b[2J", 0), 0u);
    EXPECT_NE(repaint.find(Move(1, 25) + "b"), std::string::npos);
    EXPECT_EQ(Frame([] {}), "");
}

TEST(RendererPlain, TextAndLineEndsOnlyNoEscapes) {
    // No terminal: the text as written, lines ending in "\n"; colours, cursor placement, the bell
    // and clearing send nothing.
    std::string out;
    {
        CapturedConsole console(out);
        InitConsole();
        TextColor(Yellow);
        WriteText("one\r\a");
        ClrEol();
        GotoXY(30, 10);
        WriteText("two\b");
        NewLine();
        WriteText("three\n");
        DelLine();
        ClrScr();
        FlushConsole();
    }
    EXPECT_EQ(out, "onetwo\nthree\n");
    EXPECT_EQ(BellsRung(), 1);
}

TEST(RendererStream, TextAndColoursAsWritten) {
    // Stream mode (banner mode on a terminal): text as written, each colour named when it changes,
    // and the colours reset when the stream ends.
    std::string out;
    SetConsoleCapture(&out);
    InitConsole();
    SetConsoleMode(ConsoleMode::Stream);
    TextColor(Yellow);
    WriteText("ab");
    TextColor(White);
    WriteText("c\r");
    ClrEol();
    NewLine();
    WriteText("d");
    SetConsoleMode(ConsoleMode::Plain);
    SetConsoleCapture(nullptr);
    EXPECT_EQ(out, "\x1b[0;93;40mab\x1b[97mc\r\x1b[K\nd\x1b[0m");
}

}  // namespace
