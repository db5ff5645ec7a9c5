#include "editor/Editor.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Keys.h"
#include "console/Process.h"
#include "draw/Draw.h"
#include "terminal/Renderer.h"
#include "terminal/Terminal.h"
#include "zip/Archive.h"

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

void Inverse() {
    TextColor(Black);
    TextBackground(LightGrey);
}

void WhiteOnBlack() {
    TextColor(White);
    TextBackground(Black);
}

// Edit mode needs a terminal of at least 80 x 25 on both ends; says why not in one line.
void RequireTerminal() {
    if (UsingScriptedKeys()) return;
    int cols = 0, rows = 0;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO) || !TerminalSize(cols, rows)) {
        WriteText("Edit mode needs a terminal: run it without redirecting input or output.");
        NewLine();
        EndProgram(2);
    }
    if (!TerminalCanPlaceCursor()) {
        const char* term = std::getenv("TERM");
        WriteText("Edit mode needs a terminal that can place the cursor; TERM is ");
        if (term == nullptr || term[0] == '\0') {
            WriteText(term == nullptr ? "not set." : "empty.");
        } else {
            WriteName(std::string("\"") + term + "\".");  // as a name: its bytes never act on the terminal
        }
        NewLine();
        EndProgram(2);
    }
    if (cols < ScreenCols || rows < ScreenRows) {
        WriteText("Edit mode needs a terminal of at least 80 x 25; this one is " + std::to_string(cols) + " x " +
                  std::to_string(rows) + ".");
        NewLine();
        EndProgram(2);
    }
    EnterRawMode();
    SetConsoleMode(ConsoleMode::Screen);
}

void ShowTitle() {
    GotoXY(1, 1);
    Inverse();
    WriteText(std::string(TitleCol - 1, ' ') + Title + std::string(IndicatorCol - TitleCol - Title.size(), ' ') +
              "Ins Off");
    ClrEol();
}

void ToggleInsert(bool& insertMode) {
    insertMode = !insertMode;
    GotoXY(IndicatorStateCol, 1);
    Inverse();
    WriteText(insertMode ? "On " : "Off");
    WhiteOnBlack();
}

void RestoreEditorScreen() {
    RedrawLines();
    ShowEditKeys();
    GotoXY(1, 14);
    ShowDisclaimer();
    TextColor(White);
}

}  // namespace

uint8_t CursorCol = 1;
uint8_t CursorRow = 1;

void EditComment() {
    bool insertMode = false;
    LoadLines();
    RequireTerminal();
    TextColor(LightGrey);
    TextBackground(Black);
    ClrScr();
    ShowTitle();
    ShowEditKeys();
    CursorRow = 1;
    CursorCol = 1;
    RedrawLines();
    GotoXY(1, 14);
    ShowDisclaimer();
    TextColor(White);
    for (;;) {
        uint16_t key = MoveCursor();
        if (IsTypedText(key)) {  // text is typed whatever its code: it is never a key
            TypeChar(TypedCode(key), insertMode);
            continue;
        }
        switch (key) {
            case 0: break;
            case KeyF10:
                GotoXY(1, 25);
                WriteText(SavingMessage);
                WriteComment();
                return;
            case KeyCtrlD:
                DrawMode();
                RestoreEditorScreen();
                break;
            case KeyCtrlY: DeleteLine(); break;
            case KeyCtrlN: SplitLine(); break;
            case KeyBackspace: Backspace(); break;
            case KeyDel:
                DeleteChar();
                RedrawRow();
                break;
            case KeyIns: ToggleInsert(insertMode); break;
            case KeyEnter: EnterKey(insertMode); break;
            case KeyEsc:
                if (ConfirmExit()) return;
                break;
            default:
                if (key >= FirstTypedKey && key <= LastTypedKey) TypeChar(static_cast<uint8_t>(key), insertMode);
        }
    }
}

void RedrawLines() {
    WhiteOnBlack();
    GotoXY(1, 2);
    for (int r = 1; r <= GridRows; ++r) WriteGlyphs(Lines[r]);
}

void RedrawRow() {
    GotoXY(1, CursorRow + 1);
    WriteGlyphs(Lines[CursorRow]);
}

void ShowEditKeys() {
    Inverse();
    GotoXY(1, 12);
    WriteText(EditKeys);
    ClrEol();
    WhiteOnBlack();
    NewLine();
    ClrEol();
}

void ShowDisclaimer() {
    TextColor(Yellow);
    for (int i = 0; i < 20; ++i) DelLine();
    NewLine();
    for (int i = 0; i < 6; ++i) {
        WriteText(DisclaimerLines[i]);
        NewLine();
        if (i == 2) NewLine();
    }
    NewLine();
}

bool ConfirmExit() {
    GotoXY(1, 25);
    ClrEol();
    WriteText(ExitQuestion);
    uint16_t answer = 0;
    while (answer != 'Y' && answer != 'N') {
        answer = ReadKey();
        // An extended key's scan code is no answer (Alt-2's is 121, a "y"); typed text neither.
        if (answer == 0) ReadKey();
        if (answer >= 'a' && answer <= 'z') answer = static_cast<uint16_t>(answer - 32);
    }
    GotoXY(1, 25);
    ClrEol();
    return answer == 'Y';
}
