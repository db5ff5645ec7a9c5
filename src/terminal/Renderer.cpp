#include "terminal/Renderer.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "terminal/Cp437.h"
#include "terminal/Screen.h"
#include "terminal/Terminal.h"

namespace {

ConsoleMode Mode = ConsoleMode::Plain;
// Mode as a signal handler reads it (ModeOnTerminal).
volatile sig_atomic_t SignalMode = static_cast<sig_atomic_t>(ConsoleMode::Plain);
std::string* Capture = nullptr;  // tests: output goes here instead of standard output
std::string Pending;             // output not yet written
int OutputFailure = 0;           // the errno of the first write to standard output that failed
bool ToTerminal = false;         // standard output is a terminal (as StartOutput found it)
// Plain lines into a file or a pipe wait until this many bytes are pending, or a flush: a batch
// then writes its lines in a few calls, not one a line.
constexpr size_t HeldLines = size_t{64} * 1024;

// What the terminal was last sent, so that a frame sends only what differs from it.
Cell Shown[ScreenRows][ScreenCols];  // the cells, in Screen mode
bool ShownValid = false;             // false: the next frame clears the terminal and sends every cell
bool ScreenShown = true;             // false while the terminal cannot show the screen: nothing is sent
int RowsShown = ScreenRows;          // the rows of the screen the terminal has, from the top
int TermX = 0, TermY = 0;            // where the terminal's cursor stands, from 1; 0 when not known
int TermFg = -1, TermBg = -1;        // the colours it was last told; -1 when not known (its own)

constexpr uint8_t AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour to ECMA-48 colour

// Sets the terminal's colours to fg on bg, naming only what differs from what it was last told;
// the first time (or after a reset) everything, attributes included.
void AppendColours(std::string& out, uint8_t fg, uint8_t bg) {
    if (TermFg == fg && TermBg == bg) return;
    std::string f = std::to_string(AnsiOrder[fg & 7] + (fg & 8 ? 90 : 30));
    std::string b = std::to_string(AnsiOrder[bg & 7] + (bg & 8 ? 100 : 40));
    if (TermFg < 0 || TermBg < 0)
        out += "\x1b[0;" + f + ";" + b + "m";
    else if (TermFg != fg && TermBg != bg)
        out += "\x1b[" + f + ";" + b + "m";
    else
        out += "\x1b[" + (TermFg != fg ? f : b) + "m";
    TermFg = fg;
    TermBg = bg;
}

void AppendMove(std::string& out, int col, int row) {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    TermX = col;
    TermY = row;
}

// One frame: the cells of screen that differ from what the terminal shows, then the cursor where
// screen has it. Autowrap is off in Screen mode, so the bottom-right cell never scrolls; after a
// glyph in column 80 the cursor's place is taken as unknown, never as the next row. The
// terminal's cursor stays hidden (ScreenModesOn): it is placed only so that it waits where the
// screen's cursor is, and the frame never shows it.
std::string Frame(const ScreenImage& screen) {
    std::string frame;
    if (!ShownValid) {
        // Hidden again: a full repaint answers stray output (Ctrl-L), which may have shown it.
        frame += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
        TermFg = TermBg = -1;
        TermX = TermY = 1;
    }
    for (int row = 1; row <= RowsShown; ++row) {
        for (int col = 1; col <= ScreenCols; ++col) {
            const Cell& cell = screen.cells[row - 1][col - 1];
            Cell& shown = Shown[row - 1][col - 1];
            if (ShownValid && shown == cell) continue;
            if (TermX != col || TermY != row) AppendMove(frame, col, row);
            AppendColours(frame, cell.fg, cell.bg);
            AppendUtf8(frame, cell.ch);
            shown = cell;
            TermX = col < ScreenCols ? col + 1 : 0;
        }
    }
    ShownValid = true;
    if (TermX != screen.cursorX || TermY != screen.cursorY) AppendMove(frame, screen.cursorX, screen.cursorY);
    return frame;
}

void Emit(std::string_view bytes) { Pending.append(bytes); }

// Everything pending in one write (more only when the terminal takes less at a time).
void WriteOut() {
    if (Pending.empty()) return;
    if (Capture) {
        Capture->append(Pending);
    } else if (OutputFailure == 0) {
        // Dropped, the failure kept for the end of the run; what follows is dropped too.
        OutputFailure = WriteAll(STDOUT_FILENO, Pending);
    }
    Pending.clear();
}

}  // namespace

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return 0;
}

void StartOutput() {
    Pending.clear();
    OutputFailure = 0;
    ShownValid = false;
    ScreenShown = true;
    TermX = TermY = 0;
    TermFg = TermBg = -1;
    ToTerminal = OutputIsTerminal();
    bool colour = ToTerminal && TerminalCanPlaceCursor();
    if (colour) GuardTerminal();  // colours may go out: a crash resets them
    Mode = colour ? ConsoleMode::Stream : ConsoleMode::Plain;
    SignalMode = static_cast<sig_atomic_t>(Mode);
}

void SetConsoleCapture(std::string* capture) { Capture = capture; }

bool OutputIsTerminal() { return !Capture && ::isatty(STDOUT_FILENO); }

void SetConsoleMode(ConsoleMode mode) {
    if (mode == Mode) return;
    if (Mode == ConsoleMode::Stream && TermFg >= 0) Emit("\x1b[0m");
    if (mode == ConsoleMode::Screen) {
        GuardTerminal();
        SignalMode = static_cast<sig_atomic_t>(mode);  // before the modes go out
        Emit(ScreenModesOn);
        Emit("\x1b[0m\x1b[H\x1b[2J");
        ShownValid = false;
        TermX = TermY = 0;
    } else if (Mode == ConsoleMode::Screen) {
        Emit("\x1b[0m");
        Emit(ScreenModesOff);
    }
    TermFg = TermBg = -1;
    Mode = mode;
    WriteOut();
    SignalMode = static_cast<sig_atomic_t>(mode);  // once the modes are undone
}

ConsoleMode CurrentConsoleMode() { return Mode; }

int OutputFailed() { return OutputFailure; }

ConsoleMode ModeOnTerminal() { return static_cast<ConsoleMode>(SignalMode); }

void StreamGlyph(char32_t glyph, uint8_t fg, uint8_t bg) {
    if (Mode == ConsoleMode::Screen || Mode == ConsoleMode::Text) return;
    if (Mode == ConsoleMode::Stream) AppendColours(Pending, fg, bg);
    AppendUtf8(Pending, glyph);
}

void StreamControl(uint8_t code) {
    if (Mode == ConsoleMode::Stream || (Mode == ConsoleMode::Plain && code == 10))
        Emit(std::string(1, static_cast<char>(code)));
}

void StreamClearEol() {
    if (Mode == ConsoleMode::Stream) Emit("\x1b[K");
}

void StreamLineEnd() {
    if (Mode == ConsoleMode::Screen || Mode == ConsoleMode::Text) return;
    Emit("\n");
    // On a terminal each line shows as it ends, the run's progress; into a file or a pipe the
    // lines wait for the next flush (or until enough are pending), which comes before anything
    // is written to standard error, so that a file both streams share keeps their order.
    if (Mode != ConsoleMode::Plain || ToTerminal || Pending.size() >= HeldLines) WriteOut();
}

void SendBell() {
    if (Mode == ConsoleMode::Stream || Mode == ConsoleMode::Screen) Emit("\a");
}

void WriteOutputText(std::string_view bytes) {
    if (Mode != ConsoleMode::Text) return;
    Emit(bytes);
    WriteOut();
}

void InvalidateTerminal() {
    ShownValid = false;
    TermX = TermY = 0;
    TermFg = TermBg = -1;
}

void ShowScreen(bool shown) { ScreenShown = shown; }

void ShowRows(int rows) {
    // A row the terminal gains is sent at the next frame, whatever it was last sent.
    if (rows > RowsShown) ShownValid = false;
    RowsShown = rows;
}

void FlushOutput(const ScreenImage& screen) {
    if (Mode == ConsoleMode::Screen && ScreenShown) Emit(Frame(screen));
    WriteOut();
}
