/*
 * Keeps the screen as an array of coloured glyphs and changes it as text arrives. Written glyphs
 * and controls go two ways: into the array at the cursor, and to the renderer's Stream functions
 * in the same order. Cursor moves, ClrScr and DelLines touch the model alone, and FlushConsole
 * hands over the whole screen with the cursor. Cells are indexed by cursor minus one without a
 * check, so every cursor change must stay within the screen.
 */
#include "console/Console.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "console/Session.h"
#include "terminal/Cp437.h"
#include "terminal/Renderer.h"

namespace {

ScreenCells Screen;                  // the console's own screen
int CursorX = 1, CursorY = 1;        // the console cursor, from 1
uint8_t Fg = LightGrey, Bg = Black;  // the current colours
int Bells = 0;                       // rung since InitConsole

void ScrollUp() {
    // The source and target rows overlap, which memmove allows and memcpy does not.
    std::memmove(&Screen[0], &Screen[1], sizeof(Screen[0]) * (ScreenRows - 1));
    for (auto& cell : Screen[ScreenRows - 1]) cell = Cell{U' ', Fg, Bg};
}

// Keeps the column: a return to column 1 is the caller's step.
void LineFeed() {
    if (CursorY == ScreenRows)
        ScrollUp();
    else
        ++CursorY;
}

// Puts one glyph at the cursor and moves on, wrapping at column 80.
void PutGlyph(char32_t glyph) {
    Screen[CursorY - 1][CursorX - 1] = Cell{glyph, Fg, Bg};
    StreamGlyph(glyph, Fg, Bg);
    // The wrap comes at once, not with the next glyph: one written at column 80 of row 25 already
    // scrolls the screen.
    if (++CursorX > ScreenCols) {
        CursorX = 1;
        LineFeed();
    }
}

void PutCode(uint8_t ch) {
    switch (ch) {
        case 7: Bell(); return;
        case 8:
            // At column 1 the cursor stays, without going back to the row above.
            if (CursorX > 1) --CursorX;
            StreamControl(ch);
            return;
        case 10:
            LineFeed();
            StreamControl(ch);
            return;
        case 13:
            CursorX = 1;
            StreamControl(ch);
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
    Bells = 0;
    StartOutput();
}

void GotoXY(int col, int row) {
    // A position with either part out of range is ignored whole, so the cursor keeps its old
    // place.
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

void WriteGlyphs(std::string_view text) {
    CheckBreak();
    for (char ch : text) PutGlyph(Cp437Glyph[static_cast<uint8_t>(ch)]);
}

std::string ShownName(std::string_view name) {
    std::string shown;
    while (!name.empty()) {
        // A character shows as itself; a control (C0, DEL or C1) as one "?", and so does each
        // byte that is no part of a valid character (overlong forms and surrogates included).
        Utf8Char next = NextUtf8(name);
        bool valid = next.length > 0 && next.ch >= 0x20 && next.ch != 0x7F && !(next.ch >= 0x80 && next.ch < 0xA0);
        if (valid)
            shown.append(name.substr(0, next.length));
        else
            shown += '?';
        // An undecodable byte has length 0; stepping over one byte keeps the loop moving.
        name.remove_prefix(next.length > 0 ? next.length : 1);
    }
    return shown;
}

void WriteName(std::string_view name) {
    CheckBreak();
    const std::string text = ShownName(name);
    std::string_view shown = text;
    // ShownName has replaced all invalid bytes, so each step removes at least one byte.
    for (Utf8Char next = NextUtf8(shown); !shown.empty(); next = NextUtf8(shown)) {
        PutGlyph(next.ch);
        shown.remove_prefix(next.length);
    }
}

void NewLine() {
    CheckBreak();
    CursorX = 1;
    LineFeed();
    StreamLineEnd();
}

void ClrScr() {
    for (auto& row : Screen)
        for (auto& cell : row) cell = Cell{U' ', Fg, Bg};
    CursorX = CursorY = 1;
}

void ClrEol() {
    for (int col = CursorX; col <= ScreenCols; ++col) Screen[CursorY - 1][col - 1] = Cell{U' ', Fg, Bg};
    StreamClearEol();
}

void DelLines(int count) {
    const int below = ScreenRows - CursorY + 1;  // the cursor's row and the rows under it
    // With the cursor on row 20, below is 6: a count of 2 moves four rows up and blanks rows 24
    // and 25, while a count of 10 is cut to 6 and moves none.
    const int removed = std::clamp(count, 0, below);
    std::memmove(&Screen[CursorY - 1], &Screen[CursorY - 1 + removed], sizeof(Screen[0]) * (below - removed));
    for (int row = ScreenRows - removed; row < ScreenRows; ++row)
        for (auto& cell : Screen[row]) cell = Cell{U' ', Fg, Bg};
}

void DelLine() { DelLines(1); }

void Bell() {
    ++Bells;
    SendBell();
}

int BellsRung() { return Bells; }

namespace {

// The delay Beep keeps, in milliseconds.
uint16_t BeepDelayMs(double duration) {
    // Truncated toward zero; the low 16 bits are the delay.
    long double product = static_cast<long double>(duration) * 100.0L;
    auto whole = static_cast<long long>(std::trunc(product));
    // A duration of 2.5 gives 250, but 700 gives 70000, which wraps to 4464.
    return static_cast<uint16_t>(whole & 0xFFFF);
}

}  // namespace

void Beep(uint16_t /*frequency*/, double duration) {
    Bell();
    // Shows what was drawn so far before the pause starts.
    FlushConsole();
    uint16_t ms = BeepDelayMs(duration);
    timespec delay{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // A signal can end the sleep early; nanosleep then stores the time left in delay, and the loop
    // sleeps only that remainder.
    while (nanosleep(&delay, &delay) != 0) {
    }
}

void FlushConsole() { FlushOutput(ScreenImage{Screen, CursorX, CursorY}); }

const Cell& ScreenCell(int col, int row) { return Screen[row - 1][col - 1]; }

std::string ScreenRowText(int row) {
    std::string text;
    for (const auto& cell : Screen[row - 1]) AppendUtf8(text, cell.ch);
    return text;
}
