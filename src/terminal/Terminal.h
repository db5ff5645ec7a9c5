// The terminal: raw mode, the signals that end, stop or resize the program, and waiting for
// input. Signal handlers only note what came and wake the wait; what came is reported to the
// caller (the console), which acts on it: the terminal draws nothing itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/Renderer.h"

// Installs the handlers (SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT) and ignores SIGXFSZ (a write
// beyond a file-size limit comes back short) and SIGPIPE. The handlers do not restart system
// calls: a read waiting on a terminal or a pipe comes back with EINTR, so that its caller can act.
void InstallSignalHandlers();
// The terminal is about to be changed (colours, the editor's modes): from now on SIGWINCH is
// caught, and SIGQUIT and the crashes give the terminal back before they act. A run that never
// changes it (a batch into a file) makes none of these calls.
void GuardTerminal();
// Takes the signal that asked to end the program (SIGINT, SIGTERM or SIGHUP); 0 when none came.
int TakeBreakSignal();
// The same signal, left for TakeBreakSignal.
int PendingBreakSignal();
// Takes a stop asked for by SIGTSTP (Ctrl-Z), as TakeTerminalEvent takes Suspend: true when one came.
bool TakeSuspendRequest();
// Notes signal as if it had come: for tests.
void RaiseBreakForTest(int signal);
// Asks for the whole screen to be sent anew before the next wait for a key (Ctrl-L).
void RequestRepaint();

// What came besides input.
enum class TerminalEvent {
    None,
    Break,    // a signal asks to end the program: TakeBreakSignal takes it
    Suspend,  // SIGTSTP: the caller leaves its screen and calls StopProgram
    Resized,  // SIGWINCH, or SIGCONT (the program goes on after a stop): the terminal may have a
              // new size and show anything; the screen is to be sent anew
    Repaint,  // RequestRepaint: the screen is to be sent anew
    HungUp,   // the terminal went away (ReadTerminalInput only)
    Failed,   // the wait for the terminal failed (ReadTerminalInput only): err says why
};
// Takes the most urgent event that came and was not taken yet: Break (which stays until
// TakeBreakSignal takes it), Suspend, Resized, Repaint. Resized takes a Repaint too: one repaint
// does for both.
TerminalEvent TakeTerminalEvent();

struct TerminalRead {
    size_t got = 0;  // the bytes read; 0 when the time passed or an event came
    TerminalEvent event = TerminalEvent::None;
    int err = 0;  // Failed: the errno of the wait
};
// Waits until standard input has bytes or timeoutMs passed (-1: no limit) and reads them; comes
// back early with the event when a signal comes meanwhile (taken as TakeTerminalEvent takes it),
// or with HungUp when the terminal went away, or with Failed when the wait itself failed (never
// taken for a time that passed). It sends nothing: the caller flushes first.
TerminalRead ReadTerminalInput(unsigned char* buf, size_t size, int timeoutMs);
// Stops the program as SIGTSTP does by default, also while signals are held, the terminal in its
// own modes and colours meanwhile; when the program goes on, raw mode (when it was on) and the
// output mode `mode` are back. The caller then sends its screen anew: that answers the resume,
// and any resize or repaint asked for meanwhile, which are taken.
void StopProgram(ConsoleMode mode);

// Puts the terminal on standard input in raw mode; false, with errno set, when it is no terminal
// or will not take the modes (nothing is changed then).
bool EnterRawMode();
// Gives the terminal its own modes back; safe to call more than once.
void LeaveRawMode();
// False when TERM says the terminal cannot place the cursor or show colours: "dumb", empty or unset.
bool TerminalCanPlaceCursor();
// The size of the terminal on standard output; false when it is no terminal.
bool TerminalSize(int& cols, int& rows);
// The terminal's erase character (the Backspace key), 127 when unknown.
uint8_t TerminalEraseChar();

// Written at once to standard output, past the renderer (its pending output and a test's
// capture): the terminal cleared and text alone at its top left, the notice that stands in place
// of a screen the terminal is too small for;
void ShowNotice(std::string_view text);
// and CR LF, a line of its own in raw mode, so that what the shell writes next goes below.
void WriteLineBreak();
