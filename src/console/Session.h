// The console's session on the terminal: it acts on what the terminal reports (the break, a stop,
// a resize or resume, a repaint, the terminal gone), shows a notice in place of the editor's
// screen while the terminal is too small for it, and leaves the terminal as it found it.
#pragma once
#include <cstddef>

// The safe point: a pending SIGINT ends the program with 255 (the break key); SIGTERM and SIGHUP
// with 128 + the signal's number. A pending SIGTSTP (Ctrl-Z) stops it here, the terminal left as
// the program found it meanwhile, and it goes on after SIGCONT (`fg`), the editor's screen shown
// anew. Called by every console operation and, through the file layer's OnInterrupted, by its
// reads (also one waiting on a terminal, which the signal interrupts); a write of an archive
// holds the signals, so that no stop or end comes between its first byte and its last.
void CheckBreak();
// The safe point for the layers below the driver, which never end the program themselves: a
// pending stop (Ctrl-Z) is carried out as CheckBreak does; a pending end is left pending, and its
// exit code comes back (0: none), for the caller to end its work and hand the code up.
int PendingEnd();
// While deferred, CheckBreak (and so every console operation) carries out stops but leaves a
// pending end for later: the lines of a group that was written are all told, then the run ends.
void DeferBreaks(bool deferred);
// The keyboard's input from the terminal (an InputReader, Keyboard.h): sends the screen, then
// waits as ReadTerminalInput does, acting on whatever the terminal reports before and meanwhile
// (suspend, resume and resize repaint the screen). While the editor's terminal is smaller than
// 80 x 24 a notice stands in place of the screen and keys are dropped. Returns the bytes read, 0
// on timeout.
size_t ReadTerminalKeys(unsigned char* buf, size_t size, int timeoutMs);
// Restores the terminal's modes and the console's output settings. The editor's screen goes (the
// terminal shows the shell's screen again; one without the alternate screen keeps the editor's
// picture, the cursor below it) and a line break follows, so that what comes next stands on a line
// of its own. Safe to call more than once.
void RestoreTerminal();

// The rows of the editor's screen the terminal shows: ScreenRows, or ShortScreenRows while the
// terminal has exactly that many (the editor then draws its layout of one row less). Set as the
// editor starts, and anew whenever the terminal's size changes; a test sets it for its run.
int EditorRows();
void SetEditorRows(int rows);
// What draws the editor's screen anew when its rows change while a key is awaited (the session
// on show, in the other layout); nullptr: nothing does.
using ScreenRedraw = void (*)();
void UseScreenRedraw(ScreenRedraw redraw);
