#include "console/Renderer.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "console/Console.h"
#include "console/Cp437.h"
#include "console/Terminal.h"

namespace {

ConsoleMode Mode = ConsoleMode::Plain;
std::string* Capture = nullptr;  // tests: output goes here instead of standard output
std::string Pending;             // output not yet written

// What the terminal shows in Screen mode, to send only the cells that changed.
Cell Shown[ScreenRows][ScreenCols];
bool ShownValid = false;
bool ScreenShown = true;  // false while the terminal cannot show the screen: nothing is sent
int ShownX = 0, ShownY = 0;  // where the terminal's cursor was last put
// Stream mode: the colours the terminal was last told, or -1 before the first.
int StreamFg = -1, StreamBg = -1;

constexpr uint8_t AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour to ECMA-48 colour

std::string ColourSequence(uint8_t fg, uint8_t bg) {
    int f = AnsiOrder[fg & 7] + (fg & 8 ? 90 : 30);
    int b = AnsiOrder[bg & 7] + (bg & 8 ? 100 : 40);
    return "\x1b[0;" + std::to_string(f) + ";" + std::to_string(b) + "m";
}

void Emit(std::string_view bytes) { Pending.append(bytes); }

// Everything pending in one write (more only when the terminal takes less at a time).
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

}  // namespace

void StartOutput() {
    Pending.clear();
    ShownValid = false;
    ScreenShown = true;
    StreamFg = StreamBg = -1;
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

void StreamGlyph(char32_t glyph, uint8_t fg, uint8_t bg) {
    if (Mode == ConsoleMode::Screen) return;
    if (Mode == ConsoleMode::Stream && (StreamFg != fg || StreamBg != bg)) {
        Emit(ColourSequence(fg, bg));
        StreamFg = fg;
        StreamBg = bg;
    }
    std::string utf8;
    AppendUtf8(utf8, glyph);
    Emit(utf8);
}

void StreamControl(uint8_t code) {
    if (Mode == ConsoleMode::Stream || (Mode == ConsoleMode::Plain && code == 10)) Emit(std::string(1, static_cast<char>(code)));
}

void StreamClearEol() {
    if (Mode == ConsoleMode::Stream) Emit("\x1b[K");
}

void StreamLineEnd() {
    if (Mode == ConsoleMode::Screen) return;
    Emit("\n");
    WriteOut();
}

void SendBell() {
    if (Mode != ConsoleMode::Plain) Emit("\a");
}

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
                const Cell& cell = ScreenCell(c + 1, r + 1);
                if (ShownValid && Shown[r][c] == cell) continue;
                if (termY != r || termX != c) frame += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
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
        std::string place = "\x1b[" + std::to_string(WhereY()) + ";" + std::to_string(WhereX()) + "H";
        if (!frame.empty()) {
            Emit("\x1b[?25l" + frame + "\x1b[0m" + place + "\x1b[?25h");
        } else if (ShownX != WhereX() || ShownY != WhereY()) {
            Emit(place);
        }
        ShownX = WhereX();
        ShownY = WhereY();
    }
    WriteOut();
}
