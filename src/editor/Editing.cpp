/*
 * Moves the cursor and edits the grid for the editor's key loop. Columns and rows count from 1, so
 * a character sits at index column - 1, and each edit keeps its rows 80 characters long.
 * MoveCursor uses up movement keys and passes the others on.
 */
#include <string>

#include "comment/Lines.h"
#include "comment/Text.h"
#include "console/Keys.h"
#include "console/TypeAhead.h"
#include "editor/Editor.h"

namespace {

// End: just behind the last character that is not a space; on it when it stands in column 80.
uint8_t EndColumn(const EditSession& session) {
    // Text ending in column 5 gives 6; a blank row runs down to 0 and gives 1.
    int col = RowWidth;
    while (col > 0 && GridChar(session.Lines, col, session.CursorRow) == ' ') --col;
    if (col < RowWidth) ++col;
    return static_cast<uint8_t>(col);
}

}  // namespace

uint16_t MoveCursor(EditSession& session) {
    uint8_t& col = session.CursorCol;
    uint8_t& row = session.CursorRow;
    uint16_t key = GetSessionKey(session);
    switch (key) {
        case KeyHome:
        case KeyCtrlLeft: col = 1; break;
        case KeyEnd: col = EndColumn(session); break;
        case KeyCtrlRight: col = RowWidth; break;
        case KeyLeft:
            if (col > 1) --col;
            break;
        case KeyRight:
            if (col < RowWidth) ++col;
            break;
        case KeyUp:
            if (row > 1) --row;
            break;
        case KeyDown:
            if (row < GridRows) ++row;
            break;
        case KeyPgUp: row = 1; break;
        case KeyPgDn: row = GridRows; break;
        default: return key;
    }
    return 0;
}

void DeleteChar(EditSession& session) {
    std::string& row = session.Lines[session.CursorRow];
    row.erase(session.CursorCol - 1, 1);
    row += ' ';
}

void SplitLine(EditSession& session) {
    Grid& lines = session.Lines;
    int r = session.CursorRow, c = session.CursorCol;
    // Bottom row first, so that no row is overwritten before it is copied.
    for (int i = GridRows - 1; i >= r; --i) lines[i + 1] = lines[i];
    lines[r] = c > 1 ? PadRight(lines[r].substr(0, c - 1), RowWidth) : Spaces(RowWidth);
    // Row r + 1 is by now a copy of the uncut row: "abcd" split at column 3 leaves "ab" here above
    // and "cd" below.
    if (r < GridRows) lines[r + 1] = PadRight(lines[r + 1].substr(c - 1), RowWidth);
}

void DeleteLine(EditSession& session) {
    Grid& lines = session.Lines;
    for (int i = session.CursorRow; i <= GridRows - 1; ++i) lines[i] = lines[i + 1];
    lines[GridRows] = Spaces(RowWidth);
}

void TypeChar(EditSession& session, uint8_t ch) {
    std::string& row = session.Lines[session.CursorRow];
    uint8_t& col = session.CursorCol;
    if (session.InsertMode && col <= RowWidth - 1) {
        // The row is briefly 81 characters; the last one is lost, not carried to the next row.
        row.insert(row.begin() + (col - 1), static_cast<char>(ch));
        row.resize(RowWidth);
    } else {
        row[col - 1] = static_cast<char>(ch);
    }
    // Past column 80 typing goes on at column 1 of the next row, or of row 10 itself.
    if (++col > RowWidth) {
        col = 1;
        if (session.CursorRow < GridRows) ++session.CursorRow;
    }
}

void Backspace(EditSession& session) {
    if (session.CursorCol == 1) return;
    --session.CursorCol;
    DeleteChar(session);
}

void EnterKey(EditSession& session) {
    // Comes before the column is reset, which would make the whole row move down.
    if (session.InsertMode) SplitLine(session);
    session.CursorCol = 1;
    if (session.CursorRow < GridRows) ++session.CursorRow;
}
