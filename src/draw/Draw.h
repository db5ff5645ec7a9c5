// Box drawing: the composition of junction characters from the stubs of neighbouring cells, and
// the editor's draw mode with its pen and the Table of Special Characters.
#pragma once
#include <array>
#include <bitset>
#include <cstdint>

#include "comment/Lines.h"

struct EditSession;  // editor/Editor.h: draw mode works on the editor's session

// Line styles of one direction of a cell; the two line pens carry the same numbers.
constexpr uint8_t NoLine = 0, SingleLine = 8, DoubleLine = 9;

// Connection flags: one bit per direction and style. Directions in the order up, down, left,
// right; the single bit of direction d (1..4) is 1 << (d - 1), its double bit 16 << (d - 1).
constexpr uint8_t UpSingle = 0x01, DownSingle = 0x02, LeftSingle = 0x04, RightSingle = 0x08, UpDouble = 0x10,
                  DownDouble = 0x20, LeftDouble = 0x40, RightDouble = 0x80;

// The run of code page 437 box-drawing characters; no other code has stubs.
constexpr uint8_t FirstBoxChar = 179, LastBoxChar = 218;
// The connection flags of each box-drawing character, entry i for code FirstBoxChar + i.
extern const std::array<uint8_t, LastBoxChar - FirstBoxChar + 1> BoxFlags;

// The paint characters of the Table of Special Characters: SpecialChars[row - 1][col - 1] for
// table row 1..10 and column 1..15.
constexpr int TableRows = 10, TableCols = 15;
extern const std::array<std::array<uint8_t, TableCols>, TableRows> SpecialChars;

// Draw mode's own state, set afresh on each entry; it lives in the session, beside the grid.
struct DrawState {
    uint8_t Pen = SingleLine;  // the drawing character: SingleLine, DoubleLine or a paint character
    uint8_t TableRow = 1;      // 1..10: the highlighted row of the Table of Special Characters
    uint8_t TableCol = 1;      // 1..15: the highlighted column of the table
    // The table's cells the highlight has stood on since Alt-P opened it, bit col - 1 of entry
    // row - 1: the spaces beside them show in the text colour, the others' in the title's.
    std::array<std::bitset<TableCols>, TableRows> TableVisited{};
};

// The connection flags that cell (col, row) of lines offers; a position one step beyond the grid
// (column 0 or 81, row 0 or 11) offers none.
uint8_t CellStubs(const Grid& lines, uint8_t col, uint8_t row);
// The character with the four line styles (up, down, left, right); a lone stub runs straight
// through, an axis mixing single and double takes the pen's style; 32 when all four are empty.
uint8_t ComposeJunction(const DrawState& draw, uint8_t up, uint8_t down, uint8_t left, uint8_t right);
// Rewrites cell (col, row) of the session's grid from its neighbours' stubs, the session's pen
// deciding a mixed axis; only while the pen is a line pen. No other cell changes.
void RecomputeJunction(EditSession& session, uint8_t col, uint8_t row);

// Draw mode, entered from the editor on Ctrl-D; returns on Esc, the editor's view back. Changes
// the session's Lines, Draw and view; the screen is drawn from them before each key.
void DrawMode(EditSession& session);
// Parts of the editor's drawing (DrawScreen). Screen rows 12 (the key bar) and 13 (the pen);
// leaves white on black.
void ShowDrawStatus(const DrawState& draw);
// The rows from the table's title down to the last of rows (24 or 25): the title, the characters,
// the help (on the key bar's row when the table reaches the last row), the cells the highlight
// has left and the highlight, the console's cursor behind it.
void ShowSpecialTable(const DrawState& draw, int rows);
// Draws the run from (oldCol, oldRow) to the cursor, from its lower end to its higher end.
void DrawSegment(EditSession& session, uint8_t oldCol, uint8_t oldRow);
// One step between columns col and col + 1 (col 1..79) of the cursor's row.
void DrawHorizontalStep(EditSession& session, uint8_t col);
// One step between rows row and row + 1 (row 1..9) of the cursor's column.
void DrawVerticalStep(EditSession& session, uint8_t row);
