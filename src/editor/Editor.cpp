#include "editor/Editor.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Keys.h"
#include "draw/Draw.h"
#include "editor/Layout.h"
#include "terminal/Renderer.h"
#include "terminal/Terminal.h"

namespace {

// Title bar: the title at columns 29-52, the insert indicator at 72-78.
const std::string Title = "Quorvane by Varo Quillby";
static_assert(sizeof("Quorvane by Varo Quillby") - 1 == 24);
constexpr int TitleCol = 29;
constexpr int IndicatorCol = 72;
constexpr int IndicatorStateCol = 76;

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

// Edit mode needs a terminal of at least 80 x 25 on both ends; says why not in one line. Puts the
// terminal in raw mode and the console on the whole screen when it has one.
bool RequireTerminal(EditRefusal& refusal) {
    if (UsingScriptedKeys()) return true;
    int cols = 0, rows = 0;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO) || !TerminalSize(cols, rows)) {
        refusal.line = "Edit mode needs a terminal: run it without redirecting input or output.";
        return false;
    }
    if (!TerminalCanPlaceCursor()) {
        const char* term = std::getenv("TERM");
        const bool unset = term == nullptr || term[0] == '\0';
        refusal.line = std::string("Edit mode needs a terminal that can place the cursor; TERM is ") +
                       (term == nullptr ? "not set."
                        : unset         ? "empty."
                                        : std::string("\"") + term + "\".");
        return false;
    }
    // On a line of its own, below the archive's "Scanning" line, and within 80 columns: the
    // terminals people open by default (80 x 24) show it whole, never broken in the middle.
    if (cols < ScreenCols || rows < ScreenRows) {
        refusal.line = "quorvane: the editor needs 80 x 25; this terminal is " + std::to_string(cols) + " x " +
                       std::to_string(rows);
        refusal.ownLine = true;
        return false;
    }
    if (!EnterRawMode()) {
        refusal.line = std::string("quorvane: terminal: ") + std::strerror(errno);
        refusal.terminalFailed = true;
        return false;
    }
    SetConsoleMode(ConsoleMode::Screen);
    return true;
}

void ShowTitle() {
    GotoXY(1, TitleRow);
    UseColours(InverseColours);
    WriteText(std::string(TitleCol - 1, ' ') + Title + std::string(IndicatorCol - TitleCol - Title.size(), ' ') +
              "Ins Off");
    ClrEol();
}

void ToggleInsert(EditSession& session) {
    session.InsertMode = !session.InsertMode;
    GotoXY(IndicatorStateCol, TitleRow);
    UseColours(InverseColours);
    WriteText(session.InsertMode ? "On " : "Off");
    UseColours(EditedColours);
}

void RestoreEditorScreen(const EditSession& session) {
    RedrawLines(session.Lines);
    ShowEditKeys();
    GotoXY(1, LowerTopRow);
    ShowDisclaimer();
    TextColor(EditedColours.Text);
}

}  // namespace

EditChoice EditComment(StoredComment& comment, EditRefusal& refusal) {
    EditSession session;
    return EditComment(session, comment, refusal);
}

EditChoice EditComment(EditSession& session, StoredComment& comment, EditRefusal& refusal) {
    session = EditSession{};  // the cursor at row 1, column 1, insert off
    if (!LoadLines(comment, session.Lines)) {
        refusal.line = TooManyToEdit;
        return EditChoice::Refused;
    }
    if (!RequireTerminal(refusal)) return EditChoice::Refused;
    TextColor(LightGrey);
    TextBackground(Black);
    ClrScr();
    ShowTitle();
    ShowEditKeys();
    RedrawLines(session.Lines);
    GotoXY(1, LowerTopRow);
    ShowDisclaimer();
    TextColor(EditedColours.Text);
    for (;;) {
        uint16_t key = MoveCursor(session);
        if (IsTypedText(key)) {  // text is typed whatever its code: it is never a key
            TypeChar(session, TypedCode(key));
            continue;
        }
        switch (key) {
            case 0: break;
            case KeyF10:
            case KeyCtrlS:
                GotoXY(1, MessageRow);
                WriteText(SavingMessage);
                comment = BuildComment(session.Lines);
                return EditChoice::Save;
            case KeyCtrlD:
                DrawMode(session);
                RestoreEditorScreen(session);
                break;
            case KeyCtrlY: DeleteLine(session); break;
            case KeyCtrlN: SplitLine(session); break;
            case KeyBackspace: Backspace(session); break;
            case KeyDel:
                DeleteChar(session);
                RedrawRow(session);
                break;
            case KeyIns: ToggleInsert(session); break;
            case KeyEnter: EnterKey(session); break;
            case KeyEsc:
                if (ConfirmExit()) return EditChoice::Leave;
                break;
            default:
                if (key >= FirstTypedKey && key <= LastTypedKey) TypeChar(session, static_cast<uint8_t>(key));
        }
    }
}

void RedrawLines(const Grid& lines) {
    UseColours(EditedColours);
    GotoXY(1, GridScreenRow(1));
    for (int r = 1; r <= GridRows; ++r) WriteGlyphs(lines[r]);
}

void RedrawRow(const EditSession& session) {
    GotoXY(1, GridScreenRow(session.CursorRow));
    WriteGlyphs(session.Lines[session.CursorRow]);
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

bool ConfirmExit() {
    GotoXY(1, MessageRow);
    ClrEol();
    WriteText(ExitQuestion);
    uint16_t answer = 0;
    while (answer != 'Y' && answer != 'N') {
        answer = ReadKey();
        // An extended key's scan code is no answer (Alt-2's is 121, a "y"); typed text neither.
        if (answer == 0) ReadKey();
        if (answer >= 'a' && answer <= 'z') answer = static_cast<uint16_t>(answer - 32);
    }
    GotoXY(1, MessageRow);
    ClrEol();
    return answer == 'Y';
}
