// The screen of the editor and of draw mode, which shows its parts in the editor's places: where
// each part stands on the 80 x 25 screen, and the colours it is drawn in.
#pragma once
#include <cstdint>

#include "comment/Lines.h"
#include "console/Console.h"

// The rows, from the top. There are two layouts: the 80 x 25 screen, and one row less for the
// terminals that open at 80 x 24, which differs only at the bottom (MessageRow, TableHelpRow).
constexpr int TitleRow = 1;    // the title and the insert indicator
constexpr int KeyBarRow = 12;  // the key-help bar; draw mode's keys while it runs
// Draw mode's pen line, the archive's name in the editor: both reach it with the line end behind
// the key bar.
constexpr int PenRow = KeyBarRow + 1;
constexpr int NameRow = PenRow;
constexpr int LowerTopRow = 14;  // the disclaimer from here down, or draw mode's table
// The save message, the exit question and the editor's other messages: the screen's last row.
constexpr int MessageRow(int rows) { return rows; }
// The table's help: the last row, or on the shorter screen, where the table reaches the last row,
// the key bar's place (draw mode's keys do not act while the table is open).
constexpr int TableHelpRow(int rows) { return rows >= ScreenRows ? ScreenRows : KeyBarRow; }

// Grid row r (1..10) stands on screen row r + 1: the grid fills rows 2 to 11.
constexpr int GridScreenRow(int r) { return r + 1; }
static_assert(GridScreenRow(1) == TitleRow + 1 && GridScreenRow(GridRows) == KeyBarRow - 1);

// The rows removed from the cursor's row down (DelLine calls, or one DelLines) to clear the
// screen under the disclaimer and under the table.
constexpr int LowerDelLines = 20;

// The Table of Special Characters: its title on LowerTopRow, table row i (1..10) below it on
// screen row LowerTopRow + i; the character of table column j (1..15) at screen column 4j + 5,
// its highlight (space, character, space) from the column before.
constexpr int TableScreenRow(int i) { return LowerTopRow + i; }
constexpr int TableScreenCol(int j) { return 4 * j + 5; }
static_assert(TableScreenRow(10) == ShortScreenRows, "the table fills the shorter screen to its last row");

// The colour pairs.
struct ColourPair {
    uint8_t Text;
    uint8_t Background;
};
constexpr ColourPair InverseColours{Black, LightGrey};  // the title, the key bars, the cursor, the highlight
constexpr ColourPair EditedColours{White, Black};       // the grid's text, and plain text beside it
constexpr ColourPair NoticeColours{Yellow, Black};      // the disclaimer, the pen's name, the table's title

inline void UseColours(ColourPair pair) {
    TextColor(pair.Text);
    TextBackground(pair.Background);
}
