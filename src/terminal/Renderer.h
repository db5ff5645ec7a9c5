// The renderer: the output that shows the console's screen, through one writer. In Screen mode a
// flush compares the screen it is handed (the console's screen model, console/Console.h) with
// what the terminal was last sent and sends, in one write, only the cells that differ, a colour
// only where it changes and the cursor only when it moved; a flush with nothing changed sends
// nothing. In Plain and Stream mode the console operations' text goes out as it is written. It
// owns the mode, the bytes not yet written, where they go (standard output, or a test's string),
// and what the terminal was last sent: the cells, the cursor and the colours.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/Screen.h"

// How the screen reaches the user.
enum class ConsoleMode {
    Plain,   // standard output is no terminal: the text as written, lines ending in "\n"
    Stream,  // a terminal used line by line (banner mode, start of edit mode): text and colours
    Screen,  // a terminal showing the whole 80 x 25 screen (the editor): changed cells only
    Text,    // standard output carries text of its own (printed comments): the console's goes nowhere
};

// The terminal's modes while the editor's screen shows. The alternate screen (1049), so that the
// shell's screen and scroll-back come back as they were when the editor ends; xterm's
// metaSendsEscape is saved and set, so that Alt and a key arrive as Esc and the key, not as an
// 8-bit character; the terminal's own cursor is hidden, since the screen's highlighted cell is the
// cursor (a block cursor on it would show the cell reversed, undoing the highlight); autowrap is
// off, so that writing the bottom-right cell never scrolls; bracketed paste (2004), so that a paste
// comes marked, as one (and terminals do not warn of a paste of several lines). A terminal that
// does not know a mode ignores it.
constexpr char ScreenModesOn[] = "\x1b[?1049h\x1b[?1036s\x1b[?1036h\x1b[?25l\x1b[?7l\x1b[?2004h";
// What gives the terminal its own modes back: bracketed paste off, autowrap, the cursor, the saved
// metaSendsEscape, and last the shell's screen.
constexpr char ScreenModesOff[] = "\x1b[?2004l\x1b[?7h\x1b[?25h\x1b[?1036r\x1b[?1049l";

// Starts the output afresh, nothing pending and nothing known of the terminal: Stream when
// standard output is a terminal that can place the cursor, else Plain.
void StartOutput();
// Where console output goes: standard output (the default) or, for tests, a string.
void SetConsoleCapture(std::string* capture);
// True when console output reaches a terminal (a person reads it), whatever TERM says.
bool OutputIsTerminal();
// Entering Screen mode sends ScreenModesOn and clears the terminal; leaving it resets the colours
// and sends ScreenModesOff. Either goes out at once.
void SetConsoleMode(ConsoleMode mode);
ConsoleMode CurrentConsoleMode();
// The errno of the first write to standard output that failed or wrote nothing (EIO then), or 0.
// Output after it is dropped: what the reader got is cut, and the run must say so by its exit code.
int OutputFailed();
// The mode as the terminal may have it, for the emergency restore: safe in a signal handler, and
// Screen from before ScreenModesOn is sent until after ScreenModesOff was written.
ConsoleMode ModeOnTerminal();

// The console operations' output in Plain and Stream mode, as they write (nothing in Screen mode,
// where the flush shows the screen model instead):
// one glyph, in Stream mode behind its colours when they changed;
void StreamGlyph(char32_t glyph, uint8_t fg, uint8_t bg);
// the controls 8 (back one column), 10 (line feed) and 13 (column 1); Plain keeps only 10;
void StreamControl(uint8_t code);
// clear to the end of the line, in Stream mode;
void StreamClearEol();
// the end of a line, written at once on a terminal, so that a long run shows its progress as it
// goes; in Plain mode into a file or a pipe the lines wait for the next flush (FlushOutput).
void StreamLineEnd();
// The bell, in Stream and Screen mode.
void SendBell();
// Text mode's own output: the bytes as they are, written at once.
void WriteOutputText(std::string_view bytes);
// The one loop that writes bytes to a descriptor: all of them, again after a signal interrupts a
// write. 0, or the errno of the write that failed (EIO for one that took nothing).
int WriteAll(int fd, std::string_view bytes);

// Sends whatever is pending and, in Screen mode, the cells of screen that differ from what the
// terminal was last sent and its cursor, in one write: the console's FlushConsole.
void FlushOutput(const ScreenImage& screen);
// Forgets what the terminal shows (cells, cursor, colours), so that the next flush clears it and
// repaints everything: Ctrl-L, resume, a resize.
void InvalidateTerminal();
// Whether the screen reaches the terminal at all; while it does not, flushes send none of it
// (the model is kept up to date, and the flush after it is shown again repaints).
void ShowScreen(bool shown);
// How many of the screen's rows, from the top, the terminal shows: ScreenRows, or ShortScreenRows
// on a terminal of that height. A frame sends only those.
void ShowRows(int rows);
