// The terminal: raw mode, the signals that end, suspend or repaint the program, and waiting for
// input. Signal handlers only set flags and wake the wait; everything else happens in the program.
#pragma once
#include <cstddef>
#include <cstdint>

// Installs the handlers (SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH) and ignores
// SIGXFSZ (a write beyond a file-size limit comes back short) and SIGPIPE.
void InstallSignalHandlers();
// A pending SIGINT ends the program with 255 (the break key); SIGTERM and SIGHUP with 128 + the
// signal's number. Called by every console operation.
void CheckBreak();
// Sends SIGINT's flag as if Ctrl-C was pressed: for tests.
void RaiseBreakForTest(int signal);
// The whole screen is sent anew before the next wait for a key (Ctrl-L).
void RequestRepaint();

// Puts the terminal on standard input in raw mode; false when it is no terminal.
bool EnterRawMode();
bool InRawMode();
// Restores the terminal's modes and the console's output settings; safe to call more than once.
void RestoreTerminal();
// False when TERM says the terminal cannot place the cursor or show colours: "dumb", empty or unset.
bool TerminalCanPlaceCursor();
// The size of the terminal on standard output; false when it is no terminal.
bool TerminalSize(int& cols, int& rows);
// The terminal's erase character (the Backspace key), 127 when unknown.
uint8_t TerminalEraseChar();

// Waits until standard input has bytes or timeoutMs passed (-1: no limit); handles suspend,
// resume and resize in between (the screen is repainted). While the editor's terminal is smaller
// than 80 x 25 a notice stands in place of the screen and keys are dropped. Returns the bytes
// read, 0 on timeout.
size_t ReadTerminalInput(unsigned char* buf, size_t size, int timeoutMs);
