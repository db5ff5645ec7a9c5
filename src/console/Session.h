// The console's session on the terminal: it acts on what the terminal reports (the break, a stop,
// a resize or resume, a repaint, the terminal gone), shows a notice in place of the editor's
// screen while the terminal is too small for it, and leaves the terminal as it found it.
#pragma once
#include <cstddef>

// A pending SIGINT ends the program with 255 (the break key); SIGTERM and SIGHUP with 128 + the
// signal's number. Called by every console operation and, through the file layer's OnInterrupted,
// by its reads.
void CheckBreak();
// The keyboard's input from the terminal (an InputReader, Keyboard.h): sends the screen, then
// waits as ReadTerminalInput does, acting on whatever the terminal reports before and meanwhile
// (suspend, resume and resize repaint the screen). While the editor's terminal is smaller than
// 80 x 25 a notice stands in place of the screen and keys are dropped. Returns the bytes read, 0
// on timeout.
size_t ReadTerminalKeys(unsigned char* buf, size_t size, int timeoutMs);
// Restores the terminal's modes and the console's output settings; the editor's last screen
// stays, the terminal's cursor below it. Safe to call more than once.
void RestoreTerminal();
