#include "console/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/Cp437.h"
#include "console/Terminal.h"

namespace {

Cell Screen[ScreenRows][ScreenCols];  // the console's own screen
int CursorX = 1, CursorY = 1;         // the console cursor, from 1
uint8_t Fg = LightGrey, Bg = Black;   // the current colours
ConsoleMode Mode = ConsoleMode::Plain;
std::string* Capture = nullptr;  // tests: output goes here instead of standard output
std::string Pending;             // output not yet written

// What the terminal shows in Screen mode, to send only the cells that changed.
Cell Shown[ScreenRows][ScreenCols];
bool ShownValid = false;
bool ScreenShown = true;     // false while the terminal cannot show the screen: nothing is sent
int ShownX = 0, ShownY = 0;  // where the terminal's cursor was last put
// Stream mode: the colours the terminal was last told, or -1 before the first.
int StreamFg = -1, StreamBg = -1;
int Bells = 0;  // rung since InitConsole

constexpr uint8_t AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour to ECMA-48 colour

std::string ColourSequence(uint8_t fg, uint8_t bg) {
    int f = AnsiOrder[fg & 7] + (fg & 8 ? 90 : 30);
    int b = AnsiOrder[bg & 7] + (bg & 8 ? 100 : 40);
    return "\x1b[0;" + std::to_string(f) + ";" + std::to_string(b) + "m";
}

void Emit(std::string_view bytes) { Pending.append(bytes); }

void WriteOut() {
    if (Pending.empty()) return;
    if (Capture) {
        Capture->append(Pending);
    } else {
        const char* p = Pending.data();
        size_t left = Pending.size();
        while (left > 0) {
            ssize_t put = ::write(STDOUT_FILENO, p, left);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break;  // output that cannot be written is dropped, never fatal
            p += put;
            left -= static_cast<size_t>(put);
        }
    }
    Pending.clear();
}

void ScrollUp() {
    std::memmove(&Screen[0], &Screen[1], sizeof(Screen[0]) * (ScreenRows - 1));
    for (auto& cell : Screen[ScreenRows - 1]) cell = Cell{U' ', Fg, Bg};
}

void LineFeed() {
    if (CursorY == ScreenRows)
        ScrollUp();
    else
        ++CursorY;
}

// Puts one glyph at the cursor and moves on, wrapping at column 80.
void PutGlyph(char32_t glyph) {
    Screen[CursorY - 1][CursorX - 1] = Cell{glyph, Fg, Bg};
    if (Mode != ConsoleMode::Screen) {
        if (Mode == ConsoleMode::Stream && (StreamFg != Fg || StreamBg != Bg)) {
            Emit(ColourSequence(Fg, Bg));
            StreamFg = Fg;
            StreamBg = Bg;
        }
        std::string utf8;
        AppendUtf8(utf8, glyph);
        Emit(utf8);
    }
    if (++CursorX > ScreenCols) {
        CursorX = 1;
        LineFeed();
    }
}

void PutCode(uint8_t ch) {
    switch (ch) {
        case 7: Bell(); return;
        case 8:
            if (CursorX > 1) --CursorX;
            if (Mode == ConsoleMode::Stream) Emit("\b");
            return;
        case 10:
            LineFeed();
            if (Mode != ConsoleMode::Screen) Emit("\n");
            return;
        case 13:
            CursorX = 1;
            if (Mode == ConsoleMode::Stream) Emit("\r");
            return;
        default: PutGlyph(Cp437Glyph[ch]);
    }
}

}  // namespace

void InitConsole() {
    for (auto& row : Screen)
        for (auto& cell : row) cell = Cell{};
    CursorX = CursorY = 1;
    Fg = LightGrey;
    Bg = Black;
    Pending.clear();
    ShownValid = false;
    ScreenShown = true;
    StreamFg = StreamBg = -1;
    Bells = 0;
    bool colour = OutputIsTerminal() && TerminalCanPlaceCursor();
    Mode = colour ? ConsoleMode::Stream : ConsoleMode::Plain;
}

void SetConsoleCapture(std::string* capture) { Capture = capture; }

bool OutputIsTerminal() { return !Capture && ::isatty(STDOUT_FILENO); }

void SetConsoleMode(ConsoleMode mode) {
    if (mode == Mode) return;
    if (Mode == ConsoleMode::Stream && StreamFg >= 0) Emit("\x1b[0m");
    if (mode == ConsoleMode::Screen) {
        // Autowrap off, so that writing the bottom-right cell never scrolls the terminal.
        Emit("\x1b[?7l\x1b[0m\x1b[H\x1b[2J");
        ShownValid = false;
        ShownX = ShownY = 0;
    } else if (Mode == ConsoleMode::Screen) {
        Emit("\x1b[0m\x1b[?7h\x1b[?25h");
    }
    StreamFg = StreamBg = -1;
    Mode = mode;
    WriteOut();
}

ConsoleMode CurrentConsoleMode() { return Mode; }

void GotoXY(int col, int row) {
    if (col < 1 || col > ScreenCols || row < 1 || row > ScreenRows) return;
    CursorX = col;
    CursorY = row;
}

int WhereX() { return CursorX; }
int WhereY() { return CursorY; }
void TextColor(uint8_t colour) { Fg = colour & 15; }
void TextBackground(uint8_t colour) { Bg = colour & 15; }

void WriteText(std::string_view text) {
    CheckBreak();
    for (char ch : text) PutCode(static_cast<uint8_t>(ch));
}

void WriteChar(uint8_t ch) {
    CheckBreak();
    PutCode(ch);
}

void WriteGlyphs(std::string_view text) {
    CheckBreak();
    for (char ch : text) PutGlyph(Cp437Glyph[static_cast<uint8_t>(ch)]);
}

void WriteName(std::string_view name) {
    CheckBreak();
    size_t i = 0;
    while (i < name.size()) {
        auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 32 || byte == 127) {
            PutGlyph(U'?');
            ++i;
            continue;
        }
        if (byte < 0x80) {
            PutGlyph(byte);
            ++i;
            continue;
        }
        // A UTF-8 character shows as itself; a malformed byte, or a C1 control, as "?".
        size_t len = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        char32_t ch = len == 4 ? byte & 0x07 : len == 3 ? byte & 0x0F : byte & 0x1F;
        bool valid = len > 0 && i + len <= name.size();
        for (size_t k = 1; valid && k < len; ++k) {
            auto next = static_cast<unsigned char>(name[i + k]);
            valid = (next & 0xC0) == 0x80;
            ch = (ch << 6) | (next & 0x3F);
        }
        // A well-formed C1 control (U+0080-U+009F) is one "?" for the whole sequence.
        bool shown = valid && ch >= 0xA0 && ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
        PutGlyph(shown ? ch : U'?');
        i += valid ? len : 1;
    }
}

void NewLine() {
    CheckBreak();
    CursorX = 1;
    LineFeed();
    if (Mode != ConsoleMode::Screen) {
        // Line by line, so that a long run shows its progress as it goes.
        Emit("\n");
        WriteOut();
    }
}

void ClrScr() {
    for (auto& row : Screen)
        for (auto& cell : row) cell = Cell{U' ', Fg, Bg};
    CursorX = CursorY = 1;
}

void ClrEol() {
    for (int col = CursorX; col <= ScreenCols; ++col) Screen[CursorY - 1][col - 1] = Cell{U' ', Fg, Bg};
    if (Mode == ConsoleMode::Stream) Emit("\x1b[K");
}

void DelLine() {
    std::memmove(&Screen[CursorY - 1], &Screen[CursorY], sizeof(Screen[0]) * (ScreenRows - CursorY));
    for (auto& cell : Screen[ScreenRows - 1]) cell = Cell{U' ', Fg, Bg};
}

void Bell() {
    ++Bells;
    if (Mode != ConsoleMode::Plain) Emit("\a");
}

int BellsRung() { return Bells; }

void InvalidateTerminal() {
    ShownValid = false;
    ShownX = ShownY = 0;
}

void ShowScreen(bool shown) { ScreenShown = shown; }

void FlushConsole() {
    if (Mode == ConsoleMode::Screen && ScreenShown) {
        // Cursor hidden while cells change; then shown again at the console's cursor.
        std::string frame;
        int termX = -1, termY = -1, termFg = -1, termBg = -1;
        if (!ShownValid) frame += "\x1b[0m\x1b[H\x1b[2J";
        for (int r = 0; r < ScreenRows; ++r) {
            for (int c = 0; c < ScreenCols; ++c) {
                const Cell& cell = Screen[r][c];
                if (ShownValid && Shown[r][c] == cell) continue;
                if (termY != r || termX != c)
                    frame += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
                if (termFg != cell.fg || termBg != cell.bg) {
                    frame += ColourSequence(cell.fg, cell.bg);
                    termFg = cell.fg;
                    termBg = cell.bg;
                }
                AppendUtf8(frame, cell.ch);
                Shown[r][c] = cell;
                termY = r;
                termX = c + 1;
            }
        }
        ShownValid = true;
        std::string place = "\x1b[" + std::to_string(CursorY) + ";" + std::to_string(CursorX) + "H";
        if (!frame.empty()) {
            Emit("\x1b[?25l" + frame + "\x1b[0m" + place + "\x1b[?25h");
        } else if (ShownX != CursorX || ShownY != CursorY) {
            Emit(place);
        }
        ShownX = CursorX;
        ShownY = CursorY;
    }
    WriteOut();
}

const Cell& ScreenCell(int col, int row) { return Screen[row - 1][col - 1]; }

std::string ScreenRowText(int row) {
    std::string text;
    for (const auto& cell : Screen[row - 1]) AppendUtf8(text, cell.ch);
    return text;
}
