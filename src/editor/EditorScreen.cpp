// The editor's screen, drawn whole from the session before each key: the title, the grid with its
// cursor cell, the key bar or draw mode's rows, the disclaimer or the table, the message row.
#include <string>
#include <string_view>

#include "comment/Lines.h"
#include "console/Console.h"
#include "draw/Draw.h"
#include "editor/Editor.h"
#include "editor/Layout.h"

namespace {

// Title bar: the title at columns 29-52, the insert indicator at 72-78.
const std::string Title = "Quorvane by Varo Quillby";
static_assert(sizeof("Quorvane by Varo Quillby") - 1 == 24);
constexpr int TitleCol = 29;
constexpr int IndicatorCol = 72;

// Key-help bar; 0xB3 is the box-drawing separator.
const char* const EditKeys = "   Esc = Abort\xB3"
                             "Arrows move\xB3^Y = Del line\xB3^N = Ins Line\xB3^D = Draw\xB3"
                             "F10 = save";

// Two groups of three lines, each at most 70 characters.
constexpr std::string_view DisclaimerLines[6] = {
    "Quorvane rewrites the comment of a ZIP archive in place and keeps no",
    "backup copy. Keep a copy of any archive you cannot afford to lose.",
    "Archives it cannot walk safely are reported and left untouched.",
    "This program is provided as is, without warranty of any kind. The",
    "author accepts no liability for any damage or loss of data that may",
    "come from its use. By using it you accept these terms.",
};
static_assert([] {
    for (auto line : DisclaimerLines)
        if (line.size() > 70) return false;
    return true;
}());

const char* const SavingMessage = "Saving current comments to zip...";
const char* const ExitQuestion = "About to Exit without saving.  Are you sure (Y/N)? ";

void ShowTitle(bool insertMode) {
    GotoXY(1, TitleRow);
    UseColours(InverseColours);
    WriteText(std::string(TitleCol - 1, ' ') + Title + std::string(IndicatorCol - TitleCol - Title.size(), ' ') +
              (insertMode ? "Ins On " : "Ins Off"));
    ClrEol();
}

// The cursor cell in inverse, the console's cursor on it: the terminal's own cursor stays hidden.
void ShowCursorCell(const EditSession& session) {
    const int col = session.CursorCol, row = GridScreenRow(session.CursorRow);
    UseColours(InverseColours);
    GotoXY(col, row);
    WriteGlyphs(std::string(1, static_cast<char>(GridChar(session.Lines, session.CursorCol, session.CursorRow))));
    GotoXY(col, row);
}

// The message row over the disclaimer's: the question, the saving message, or the blank the
// question leaves; the console's cursor behind the text.
void ShowMessageRow(const EditSession& session) {
    UseColours(EditedColours);
    GotoXY(1, MessageRow);
    if (session.MessageRowCleared) ClrEol();
    if (session.View == EditView::Question) WriteText(ExitQuestion);
    if (session.View == EditView::Saving) WriteText(SavingMessage);
    if (session.View == EditView::Editing && session.Refusal != nullptr) {
        ClrEol();
        WriteText(session.Refusal);
    }
}

}  // namespace

void DrawScreen(const EditSession& session) {
    const EditView view = session.View;
    // Every row is written whole, whatever the screen held: the screen follows from the session.
    ShowTitle(session.InsertMode);
    RedrawLines(session.Lines);
    if (view == EditView::Drawing || view == EditView::Table)
        ShowDrawStatus(session.Draw);
    else
        ShowEditKeys();
    if (view == EditView::Table) {
        ShowSpecialTable(session.Draw);
    } else {
        GotoXY(1, LowerTopRow);
        ShowDisclaimer();
        ShowMessageRow(session);
    }
    if (view == EditView::Editing || view == EditView::Drawing) ShowCursorCell(session);
    UseColours(EditedColours);
}

void RedrawLines(const Grid& lines) {
    for (int r = 1; r <= GridRows; ++r) RedrawRow(lines, r);
}

void RedrawRow(const Grid& lines, int row) {
    UseColours(EditedColours);
    GotoXY(1, GridScreenRow(row));
    WriteGlyphs(lines[row]);
}

void ShowEditKeys() {
    UseColours(InverseColours);
    GotoXY(1, KeyBarRow);
    WriteText(EditKeys);
    ClrEol();
    UseColours(EditedColours);
    NewLine();  // on to PenRow, left blank
    ClrEol();
}

void ShowDisclaimer() {
    TextColor(NoticeColours.Text);
    DelLines(LowerDelLines);
    NewLine();
    for (int i = 0; i < 6; ++i) {
        WriteText(DisclaimerLines[i]);
        NewLine();
        if (i == 2) NewLine();
    }
    NewLine();
}
