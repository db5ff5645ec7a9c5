// The screen that the renderer shows: 80 x 25 cells, each a glyph in two colours of the PC's
// 16-colour text palette, and a cursor. The console's screen model holds the program's screen
// (console/Console.h) and hands it to the renderer at each flush (Renderer.h).
#pragma once
#include <cstdint>

constexpr int ScreenCols = 80;
constexpr int ScreenRows = 25;
// The height terminals open at: the editor shows a layout of one row less there.
constexpr int ShortScreenRows = 24;

// Colours of the 16-colour text palette the program uses.
enum : uint8_t { Black = 0, LightGrey = 7, Yellow = 14, White = 15 };

struct Cell {
    char32_t ch = U' ';      // the glyph shown
    uint8_t fg = LightGrey;  // text colour
    uint8_t bg = Black;      // background colour
    bool operator==(const Cell&) const = default;
};

using ScreenCells = Cell[ScreenRows][ScreenCols];

// A screen as the renderer is handed it: its cells, row by row, and where its cursor stands
// (column and row counted from 1).
struct ScreenImage {
    const ScreenCells& cells;
    int cursorX, cursorY;
};
