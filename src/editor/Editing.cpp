#include <string>

#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Keys.h"
#include "console/Text.h"
#include "console/TypeAhead.h"
#include "editor/Editor.h"

namespace {

void ShowCursorCell() {
    GotoXY(CursorCol, CursorRow + 1);
    WriteGlyphs(std::string(1, static_cast<char>(GridChar(CursorCol, CursorRow))));
}

// End: just behind the last character that is not a space; on it when it stands in column 80.
uint8_t EndColumn() {
    int col = RowWidth;
    while (col > 0 && GridChar(col, CursorRow) == ' ') --col;
    if (col < RowWidth) ++col;
    return static_cast<uint8_t>(col);
}

}  // namespace

uint16_t MoveCursor() {
    TextColor(Black);
    TextBackground(LightGrey);
    ShowCursorCell();
    GotoXY(CursorCol, CursorRow + 1);
    uint16_t key = GetKey();
    TextColor(White);
    TextBackground(Black);
    ShowCursorCell();
    switch (key) {
        case KeyHome:
        case KeyCtrlLeft: CursorCol = 1; break;
        case KeyEnd: CursorCol = EndColumn(); break;
        case KeyCtrlRight: CursorCol = RowWidth; break;
        case KeyLeft:
            if (CursorCol > 1) --CursorCol;
            break;
        case KeyRight:
            if (CursorCol < RowWidth) ++CursorCol;
            break;
        case KeyUp:
            if (CursorRow > 1) --CursorRow;
            break;
        case KeyDown:
            if (CursorRow < GridRows) ++CursorRow;
            break;
        case KeyPgUp: CursorRow = 1; break;
        case KeyPgDn: CursorRow = GridRows; break;
        default: return key;
    }
    return 0;
}

void DeleteChar() {
    std::string& row = Lines[CursorRow];
    row.erase(CursorCol - 1, 1);
    row += ' ';
}

void SplitLine() {
    int r = CursorRow, c = CursorCol;
    for (int i = GridRows - 1; i >= r; --i) Lines[i + 1] = Lines[i];
    Lines[r] = c > 1 ? PadRight(Lines[r].substr(0, c - 1), RowWidth) : Spaces(RowWidth);
    if (r < GridRows) Lines[r + 1] = PadRight(Lines[r + 1].substr(c - 1), RowWidth);
    RedrawLines();
}

void DeleteLine() {
    for (int i = CursorRow; i <= GridRows - 1; ++i) Lines[i] = Lines[i + 1];
    Lines[GridRows] = Spaces(RowWidth);
    RedrawLines();
}

void TypeChar(uint8_t ch, bool insertMode) {
    std::string& row = Lines[CursorRow];
    if (insertMode && CursorCol <= RowWidth - 1) {
        row.insert(row.begin() + (CursorCol - 1), static_cast<char>(ch));
        row.resize(RowWidth);
    } else {
        row[CursorCol - 1] = static_cast<char>(ch);
    }
    RedrawRow();
    if (++CursorCol > RowWidth) {
        CursorCol = 1;
        if (CursorRow < GridRows) ++CursorRow;
    }
}

void Backspace() {
    if (CursorCol == 1) return;
    --CursorCol;
    DeleteChar();
    RedrawRow();
}

void EnterKey(bool insertMode) {
    if (insertMode) SplitLine();
    CursorCol = 1;
    if (CursorRow < GridRows) ++CursorRow;
}
