#include "console/Session.h"

#include <csignal>
#include <cstring>
#include <string>

#include "console/Console.h"
#include "console/Process.h"
#include "console/Report.h"
#include "terminal/Renderer.h"
#include "terminal/Terminal.h"

namespace {

bool TooSmall = false;          // the editor's terminal is below 80 x 24: the notice shows
int Rows = ScreenRows;          // the rows of the editor's screen the terminal shows
ScreenRedraw Redraw = nullptr;  // draws the editor's screen anew in the other layout

constexpr char TooSmallNotice[] = "Enlarge the terminal to 80 x 24";

// The editor's screen goes: on the alternate screen the cursor goes to its last row first, for the
// terminals that have none and keep the editor's picture; the shell's screen comes back with its
// cursor behind the archive's line, which the line break ends.
void LeaveEditorScreen() {
    if (TooSmall) {
        // The notice is all the terminal shows.
        TooSmall = false;
        ShowScreen(true);
    } else {
        GotoXY(1, ScreenRows);
        FlushConsole();
    }
    SetConsoleMode(ConsoleMode::Stream);
    WriteLineBreak();
}

// While the terminal is too small for the editor, its screen is not drawn at all (every cell
// would land in a wrong place): one notice stands in its place, until the terminal is large
// enough again and everything is drawn anew, in the layout its rows take.
void CheckEditorFits() {
    int cols = 0, rows = 0;
    const bool known = TerminalSize(cols, rows);
    const bool fits = !known || (cols >= ScreenCols && rows >= ShortScreenRows);
    TooSmall = CurrentConsoleMode() == ConsoleMode::Screen && !fits;
    ShowScreen(!TooSmall);
    if (TooSmall) ShowNotice(TooSmallNotice);
    if (known && fits && CurrentConsoleMode() == ConsoleMode::Screen) SetEditorRows(rows);
}

void Repaint() {
    InvalidateTerminal();
    FlushConsole();
}

// Ctrl-Z, wherever it is acted on: the editor's wait, or any safe point of a run (CheckBreak).
void Suspend() {
    ConsoleMode mode = CurrentConsoleMode();
    int col = WhereX(), row = WhereY();
    FlushConsole();
    // The shell's "Stopped" line and prompt go below the editor, as after a normal exit.
    if (mode == ConsoleMode::Screen) LeaveEditorScreen();
    StopProgram(mode);
    GotoXY(col, row);
    // Going on after the stop: the terminal may have another size and shows the shell's lines.
    CheckEditorFits();
    Repaint();
}

void ActOn(TerminalEvent event) {
    switch (event) {
        case TerminalEvent::None: return;
        case TerminalEvent::Break: CheckBreak(); return;
        case TerminalEvent::Suspend: Suspend(); return;
        case TerminalEvent::Resized:
            CheckEditorFits();
            Repaint();
            return;
        case TerminalEvent::Repaint: Repaint(); return;
        // The terminal went away: nobody can answer any more, as if the line hung up.
        case TerminalEvent::HungUp: EndProgram(128 + SIGHUP);
        case TerminalEvent::Failed: return;  // ReadTerminalKeys ends the run with its reason
    }
}

}  // namespace

namespace {

bool BreaksDeferred = false;

int ExitCodeOf(int signal) { return signal == SIGINT ? 255 : 128 + signal; }

}  // namespace

void CheckBreak() {
    if (!BreaksDeferred)
        if (int signal = TakeBreakSignal(); signal != 0) EndProgram(ExitCodeOf(signal));
    if (TakeSuspendRequest()) Suspend();
}

int PendingEnd() {
    if (TakeSuspendRequest()) Suspend();
    const int signal = PendingBreakSignal();
    return signal != 0 ? ExitCodeOf(signal) : 0;
}

void DeferBreaks(bool deferred) { BreaksDeferred = deferred; }

size_t ReadTerminalKeys(unsigned char* buf, size_t size, int timeoutMs) {
    for (;;) {
        // What came while the program was busy is acted on first, then the screen is sent.
        if (TerminalEvent event = TakeTerminalEvent(); event != TerminalEvent::None) {
            ActOn(event);
            continue;
        }
        FlushConsole();
        TerminalRead read = ReadTerminalInput(buf, size, timeoutMs);
        if (read.event == TerminalEvent::Failed) {
            // No key can be waited for: the editor ends unsaved, the terminal given back on the way out.
            ReportRunError(std::string("quorvane: terminal: ") + std::strerror(read.err));
            EndProgram(2);
        }
        if (read.event != TerminalEvent::None) {
            ActOn(read.event);
            continue;
        }
        if (!TooSmall) return read.got;
        // Nothing acts on a screen the user cannot see: keys typed while the notice shows are
        // dropped (Ctrl-C and the other signal keys still act, as signals), and time passing does
        // not count either: a lone Esc waits.
        if (read.got == 0 && timeoutMs <= 0) return 0;
    }
}

int EditorRows() { return Rows; }

void SetEditorRows(int rows) {
    const int shown = rows >= ScreenRows ? ScreenRows : ShortScreenRows;
    ShowRows(shown);
    if (shown == Rows) return;
    Rows = shown;
    if (Redraw != nullptr) Redraw();
}

void UseScreenRedraw(ScreenRedraw redraw) { Redraw = redraw; }

void RestoreTerminal() {
    if (CurrentConsoleMode() == ConsoleMode::Screen) LeaveEditorScreen();
    SetConsoleMode(ConsoleMode::Plain);
    LeaveRawMode();
}
