// The console's screen model: an 80 x 25 text screen of its own, on which the program's console
// operations act exactly as on the PC's screen. It owns the cells (glyph and colours each), the
// cursor, the current colours and the count of bells. What shows it is the renderer
// (terminal/Renderer.h), which FlushConsole hands the screen.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/Screen.h"

// Sets up the console at program start: clears the screen model, light grey on black, cursor at
// (1, 1), and starts the output (Plain or Stream depending on whether standard output is a terminal).
void InitConsole();

// The console operations; columns and rows count from 1.
void GotoXY(int col, int row);
int WhereX();
int WhereY();
void TextColor(uint8_t colour);
void TextBackground(uint8_t colour);
// Writes code page 437 bytes at the cursor with wrap at column 80 and scrolling at row 25;
// 7 rings the bell, 8 steps back one column, 10 moves down a row, 13 goes to column 1.
void WriteText(std::string_view text);
// Writes code page 437 bytes showing every code as its glyph: comment text never acts as a control.
void WriteGlyphs(std::string_view text);
// Writes a file name (bytes as the file system gave them, UTF-8 shown as such); a control
// character shows as "?", and so does each byte that is no part of a valid UTF-8 character, so a
// hostile name cannot act on the terminal.
void WriteName(std::string_view name);
// The name as WriteName shows it, as UTF-8 text.
std::string ShownName(std::string_view name);
// Ends the line: column 1 of the next row, scrolling at row 25.
void NewLine();
void ClrScr();
void ClrEol();
// Removes the cursor's row, moves the rows below up by one, brings in a blank row at row 25.
void DelLine();
// Removes count rows from the cursor's row down, as count DelLine calls do, with the rows below
// moved once; a count past row 25 blanks to the bottom.
void DelLines(int count);
// Rings the terminal bell.
void Bell();
// Sounds a tone of the given frequency for duration x 100 milliseconds, cut to a whole number.
// A terminal has only its bell, which rings; the delay is kept.
void Beep(uint16_t frequency, double duration);
// How often the bell rang since the console started: for tests.
int BellsRung();

// Sends what changed on the screen to the terminal, with whatever else is pending, in one write:
// called before waiting for a key, before sleeping, at exit.
void FlushConsole();

// The screen model's cells, for the tests.
const Cell& ScreenCell(int col, int row);
// The text of one screen row as UTF-8 (80 characters).
std::string ScreenRowText(int row);
