#include <algorithm>
#include <string>

#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Keys.h"
#include "console/TypeAhead.h"
#include "draw/Draw.h"
#include "editor/Editor.h"
#include "editor/Layout.h"

// Table of Special Characters; codes 7, 8, 10 and 13 are absent, and so are both line pens.
const std::array<std::array<uint8_t, TableCols>, TableRows> SpecialChars = {{
    {1, 2, 3, 4, 5, 6, 14, 15, 16, 17, 18, 19, 20, 21, 22},
    {23, 24, 25, 26, 28, 29, 30, 31, 128, 129, 130, 131, 132, 133, 134},
    {135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149},
    {150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164},
    {165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179},
    {180, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203},
    {204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218},
    {219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233},
    {234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248},
    {249, 250, 251, 252, 253, 254, 255, 23, 32, 32, 32, 32, 32, 32, 32},
}};

namespace {

// The line characters a line step places before the touched cells are recomputed.
constexpr uint8_t SingleHorizontal = 196, DoubleHorizontal = 205, SingleVertical = 179, DoubleVertical = 186;

// 0xB3 is the box-drawing separator.
const char* const DrawKeys = "   ESC = Done\xB3"
                             "Alt-S = Single\xB3"
                             "Alt-D = Double\xB3"
                             "Alt-P = select Paint character";
const char* const PenLabel = "Current Drawing character is: ";
const char* const TableTitle = "                    Table of Special Characters";
const char* const TableHelp = "Use arrows to select character.  Esc to abort.  Enter to select.";

bool LinePen(const DrawState& draw) { return draw.Pen == SingleLine || draw.Pen == DoubleLine; }

// Grid and pen characters are shown as glyphs: no code may act as a control.
void WriteCode(uint8_t ch) { WriteGlyphs(std::string(1, static_cast<char>(ch))); }

// A cell of the table as the highlight shows it or leaves it: space, the character, space, from
// the column before the character's.
void WriteTableCell(int row, int col, ColourPair colours) {
    GotoXY(TableScreenCol(col) - 1, TableScreenRow(row));
    UseColours(colours);
    WriteGlyphs(std::string{' ', static_cast<char>(SpecialChars[row - 1][col - 1]), ' '});
}

// Alt-P: the pen follows the highlight until Enter keeps it or Esc restores the previous one.
void ChoosePaintCharacter(EditSession& session) {
    DrawState& draw = session.Draw;
    session.View = EditView::Table;
    draw.TableVisited = {};
    const uint8_t saved = draw.Pen;
    uint16_t key = 0;  // typed text matches no key here: it changes nothing
    while (key != KeyEsc && key != KeyEnter) {
        draw.Pen = SpecialChars[draw.TableRow - 1][draw.TableCol - 1];
        draw.TableVisited[draw.TableRow - 1].set(draw.TableCol - 1);
        key = GetSessionKey(session);  // Alt-S, Alt-D and Alt-P, in any form, do nothing here
        switch (key) {
            case KeyUp:
                if (draw.TableRow > 1) --draw.TableRow;
                break;
            case KeyDown:
                if (draw.TableRow < TableRows) ++draw.TableRow;
                break;
            case KeyLeft:
                if (draw.TableCol > 1) --draw.TableCol;
                break;
            case KeyRight:
                if (draw.TableCol < TableCols) ++draw.TableCol;
                break;
            case KeyF1: ShowHelp(session); break;
            default: break;
        }
    }
    if (key == KeyEsc) draw.Pen = saved;
    session.View = EditView::Drawing;
    session.MessageRowCleared = false;  // the disclaimer comes back whole
}

// A movement draws: with a line pen, as part of the stroke since the pen was taken; a paint step is
// a change of its own. Either begins where the cursor was before it moved.
void DrawMovement(EditSession& session, uint8_t oldCol, uint8_t oldRow) {
    const bool paint = !LinePen(session.Draw);
    BeginChange(session, paint ? ChangeKind::Single : ChangeKind::Stroke, oldCol, oldRow);
    DrawSegment(session, oldCol, oldRow);
    if (paint) EndChange(session);
}

}  // namespace

void DrawMode(EditSession& session) {
    DrawState& draw = session.Draw;
    draw = DrawState{};  // the single pen and the table's first cell at every entry
    session.View = EditView::Drawing;
    for (;;) {
        uint8_t oldCol = session.CursorCol, oldRow = session.CursorRow;
        uint16_t key = MoveCursor(session);  // typed and pasted text match no key here: they draw nothing
        // The 8-bit form of Alt-S, Alt-D or Alt-P (a terminal whose Alt sets the eighth bit) is that key.
        if (!IsPasted(key))
            if (uint8_t alt = EightBitAltKey(key)) key = alt;
        switch (key) {
            case 0: DrawMovement(session, oldCol, oldRow); break;
            case KeyEsc:
                EndChange(session);
                session.View = EditView::Editing;
                session.MessageRowCleared = false;  // the editor's rows come back whole
                return;
            // Taking a pen ends the stroke of the one before.
            case KeyAltS:
                EndChange(session);
                draw.Pen = SingleLine;
                break;
            case KeyAltD:
                EndChange(session);
                draw.Pen = DoubleLine;
                break;
            case KeyAltP:
                EndChange(session);
                ChoosePaintCharacter(session);
                break;
            case KeyAltU:
            case KeyCtrlU: Undo(session); break;
            case KeyAltE:
            case KeyCtrlR: Redo(session); break;
            case KeyF1: ShowHelp(session); break;
            default: break;
        }
    }
}

void ShowDrawStatus(const DrawState& draw) {
    GotoXY(1, KeyBarRow);
    UseColours(InverseColours);
    WriteText(DrawKeys);
    ClrEol();
    NewLine();  // on to PenRow
    UseColours(EditedColours);
    WriteText(PenLabel);
    TextColor(NoticeColours.Text);
    if (draw.Pen == SingleLine)
        WriteText("Single Line");
    else if (draw.Pen == DoubleLine)
        WriteText("Double Line");
    else
        WriteCode(draw.Pen);
    ClrEol();
    NewLine();
    TextColor(EditedColours.Text);
}

void ShowSpecialTable(const DrawState& draw, int rows) {
    GotoXY(1, LowerTopRow);
    UseColours(NoticeColours);
    DelLines(LowerDelLines);
    WriteText(TableTitle);
    NewLine();
    TextColor(EditedColours.Text);
    for (int i = 1; i <= TableRows; ++i)
        for (int j = 1; j <= TableCols; ++j) {
            GotoXY(TableScreenCol(j), TableScreenRow(i));
            WriteCode(SpecialChars[i - 1][j - 1]);
        }
    const int helpRow = TableHelpRow(rows);
    GotoXY(1, helpRow);
    // In the key bar's place it is drawn as the bar, whose keys do not act meanwhile.
    UseColours(helpRow == KeyBarRow ? InverseColours : EditedColours);
    ClrEol();
    WriteText(TableHelp);
    if (helpRow == KeyBarRow) ClrEol();
    UseColours(EditedColours);
    for (int i = 1; i <= TableRows; ++i)
        for (int j = 1; j <= TableCols; ++j)
            if (draw.TableVisited[i - 1][j - 1]) WriteTableCell(i, j, EditedColours);
    WriteTableCell(draw.TableRow, draw.TableCol, InverseColours);
}

void DrawSegment(EditSession& session, uint8_t oldCol, uint8_t oldRow) {
    uint8_t newCol = session.CursorCol, newRow = session.CursorRow;
    uint8_t lowCol = std::min(oldCol, newCol), highCol = std::max(oldCol, newCol);
    uint8_t lowRow = std::min(oldRow, newRow), highRow = std::max(oldRow, newRow);
    // A run always goes from its lower end up, so moving either way over cells draws the same.
    if (lowCol != highCol) {
        for (uint8_t c = lowCol; c < highCol; ++c) DrawHorizontalStep(session, c);
    } else {
        for (uint8_t r = lowRow; r < highRow; ++r) DrawVerticalStep(session, r);
    }
}

void DrawHorizontalStep(EditSession& session, uint8_t col) {
    Grid& lines = session.Lines;
    const DrawState& draw = session.Draw;
    uint8_t row = session.CursorRow;
    if (LinePen(draw)) {
        // The higher cell first, so that the lower one sees the new line as its neighbour.
        SetGridChar(lines, col + 1, row, draw.Pen == SingleLine ? SingleHorizontal : DoubleHorizontal);
        RecomputeJunction(session, col, row);
        RecomputeJunction(session, col + 1, row);
    } else {
        SetGridChar(lines, col, row, draw.Pen);
        SetGridChar(lines, col + 1, row, draw.Pen);
    }
}

void DrawVerticalStep(EditSession& session, uint8_t row) {
    Grid& lines = session.Lines;
    const DrawState& draw = session.Draw;
    uint8_t col = session.CursorCol;
    if (LinePen(draw)) {
        SetGridChar(lines, col, row + 1, draw.Pen == SingleLine ? SingleVertical : DoubleVertical);
        RecomputeJunction(session, col, row);
        RecomputeJunction(session, col, row + 1);
    } else {
        SetGridChar(lines, col, row, draw.Pen);
        SetGridChar(lines, col, row + 1, draw.Pen);
    }
}
