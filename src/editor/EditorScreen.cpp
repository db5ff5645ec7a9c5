// The editor's screen, drawn whole from the session before each key: the title, the grid with its
// cursor cell, the key bar and the archive's name or draw mode's rows, the disclaimer or the table,
// the message row; or the help screen.
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "comment/Lines.h"
#include "console/Console.h"
#include "draw/Draw.h"
#include "editor/Editor.h"
#include "editor/Layout.h"
#include "terminal/Cp437.h"

namespace {

// Title bar: the help key at columns 2-10, the title at columns 29-52, the insert indicator at 72-78.
const std::string HelpKey = "F1 = Help";
constexpr int HelpKeyCol = 2;
const std::string Title = "Quorvane by Varo Quillby";
static_assert(sizeof("Quorvane by Varo Quillby") - 1 == 24);
constexpr int TitleCol = 29;
constexpr int IndicatorCol = 72;

// Key-help bar; 0xB3 is the box-drawing separator.
const char* const EditKeys = "   Esc = Abort\xB3"
                             "Arrows move\xB3^Y = Del line\xB3^N = Ins Line\xB3^D = Draw\xB3"
                             "F10/^S = save";

// The row below the key bar names the archive, and says when the grid differs from the grid as
// it was opened; a long name is shortened from the left, the room for the mark kept.
const std::string ChangedMark = " (changed)";
const std::string Shortened = "...";
constexpr size_t NameRoom = ScreenCols - sizeof(" (changed)") + 1;

// The help screen (F1): its bar, then every key of the editor, draw mode and the table.
const std::string HelpTitle = " Quorvane's keys (^ is Ctrl)";
const std::string HelpReturn = "Any key goes back ";
constexpr std::string_view HelpLines[] = {
    " The editor                              Draw mode",
    " Arrows      move one cell               Arrows      draw as they move, and so",
    " Home, ^Left column 1                                do Home, End, PgUp, PgDn,",
    " ^Right      column 80                               ^Left and ^Right",
    " End         behind the row's text       Alt-S       single line pen",
    " PgUp, PgDn  row 1, row 10               Alt-D       double line pen",
    " Ins         insert mode on or off       Alt-P       paint: choose in the table",
    " Enter       next row (Ins: split)       Alt-U, ^U   undo the last stroke",
    " Backspace   delete left of the cursor   Alt-E, ^R   redo",
    " Del         delete at the cursor        Esc         back to the editor",
    " ^N          insert a row, split there",
    " ^Y          delete the row              The table (Alt-P)",
    " Alt-U, ^U   undo                        Arrows      move the highlight",
    " Alt-E, ^R   redo                        Enter       paint with that character",
    " ^D          draw mode                   Esc         keep the pen held before",
    " F10, ^S     save and leave",
    " Esc         leave without saving        Every arrow draws. To move without",
    " ^L          redraw the screen           drawing: Esc, move, then ^D again.",
    " ^C          leave at once, unsaved",
    " ^Z          suspend (fg goes on)",
    " F1          this help",
};
constexpr int HelpTopRow = 3;  // below the bar and a blank row
static_assert([] {
    for (auto line : HelpLines)
        if (line.size() > ScreenCols) return false;
    return HelpTopRow - 1 + std::size(HelpLines) <= ShortScreenRows;
}());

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
// What the editor could not do with the last key or paste.
const char* const LeftOutMessage = " characters left out: code page 437 lacks them";
const char* const DidNotFitMessage = " characters of the paste did not fit";

void ShowTitle(bool insertMode) {
    GotoXY(1, TitleRow);
    UseColours(InverseColours);
    const std::string help = std::string(HelpKeyCol - 1, ' ') + HelpKey;
    WriteText(help + std::string(TitleCol - 1 - help.size(), ' ') + Title +
              std::string(IndicatorCol - TitleCol - Title.size(), ' ') + (insertMode ? "Ins On " : "Ins Off"));
    ClrEol();
}

// The archive's name as code page 437, every character the code page lacks as "?": each stands
// in one cell, as the screen has it (a wide character would push the rest of the row aside).
std::string NameGlyphs(const std::string& name) {
    const std::string shown = ShownName(name);
    std::u32string chars;
    if (!DecodeUtf8(shown, chars)) return std::string(shown.size(), '?');
    std::string glyphs;
    for (char32_t ch : chars) {
        const int code = TextToCp437(ch);
        glyphs += code > 0 ? static_cast<char>(code) : '?';
    }
    return glyphs;
}

void ShowArchiveName(const EditSession& session) {
    std::string name = NameGlyphs(session.ArchiveName);
    if (name.size() > NameRoom) name = Shortened + name.substr(name.size() - (NameRoom - Shortened.size()));
    GotoXY(1, NameRow);
    UseColours(EditedColours);
    WriteGlyphs(name);
    if (GridChanged(session)) {
        TextColor(NoticeColours.Text);
        WriteText(ChangedMark);
    }
    ClrEol();
}

// The help screen, all of it.
void ShowHelpScreen() {
    UseColours(EditedColours);
    ClrScr();
    UseColours(InverseColours);
    GotoXY(1, TitleRow);
    WriteText(HelpTitle + std::string(ScreenCols - HelpTitle.size() - HelpReturn.size(), ' ') + HelpReturn);
    UseColours(EditedColours);
    for (size_t i = 0; i < std::size(HelpLines); ++i) {
        GotoXY(1, HelpTopRow + static_cast<int>(i));
        WriteText(HelpLines[i]);
    }
    GotoXY(1, TitleRow);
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
// question leaves; the console's cursor behind the text. In the editor's view, what the last key
// or paste could not do, one message a row, the last on the message row and the others above it.
void ShowMessageRow(const EditSession& session) {
    const int row = MessageRow(session.Rows);
    UseColours(EditedColours);
    GotoXY(1, row);
    if (session.MessageRowCleared) ClrEol();
    if (session.View == EditView::Question) WriteText(ExitQuestion);
    if (session.View == EditView::Saving) WriteText(SavingMessage);
    if (session.View != EditView::Editing) return;
    std::vector<std::string> messages;
    if (session.LeftOut > 0) messages.push_back(std::to_string(session.LeftOut) + LeftOutMessage);
    if (session.DidNotFit > 0) messages.push_back(std::to_string(session.DidNotFit) + DidNotFitMessage);
    if (session.Refusal != nullptr) messages.emplace_back(session.Refusal);
    for (size_t i = 0; i < messages.size(); ++i) {
        GotoXY(1, row - static_cast<int>(messages.size() - 1 - i));
        ClrEol();
        WriteText(messages[i]);
    }
}

}  // namespace

void DrawScreen(const EditSession& session) {
    const EditView view = session.View;
    // Every row is written whole, whatever the screen held: the screen follows from the session.
    if (view == EditView::Help) {
        ShowHelpScreen();
        UseColours(EditedColours);
        return;
    }
    ShowTitle(session.InsertMode);
    RedrawLines(session.Lines);
    if (view == EditView::Drawing || view == EditView::Table) {
        ShowDrawStatus(session.Draw);
    } else {
        ShowEditKeys();
        ShowArchiveName(session);
    }
    if (view == EditView::Table) {
        ShowSpecialTable(session.Draw, session.Rows);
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
