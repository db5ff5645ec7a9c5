#include "editor/Editor.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comment/Lines.h"
#include "console/Keyboard.h"
#include "console/Keys.h"
#include "draw/Draw.h"
#include "terminal/Renderer.h"
#include "terminal/Terminal.h"

namespace {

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

}  // namespace

EditChoice EditComment(StoredComment& comment, EditRefusal& refusal, bool utf8) {
    EditSession session;
    return EditComment(session, comment, refusal, utf8);
}

EditChoice EditComment(EditSession& session, StoredComment& comment, EditRefusal& refusal, bool utf8) {
    session = EditSession{};                // the cursor at row 1, column 1, insert off, the editor's view
    CommentForm form = CommentForm::Cp437;  // the form the comment is saved in: as loaded, or UTF-8
    if (!LoadLines(comment, session.Lines, form)) {
        refusal.line = TooManyToEdit;
        return EditChoice::Refused;
    }
    if (!RequireTerminal(refusal)) return EditChoice::Refused;
    for (;;) {
        uint16_t key = MoveCursor(session);
        session.Refusal = nullptr;  // shown until the next key
        if (IsTypedText(key)) {     // text is typed whatever its code: it is never a key
            TypeChar(session, TypedCode(key));
            continue;
        }
        switch (key) {
            case 0: break;
            case KeyF10:
            case KeyCtrlS: {
                // BuildComment trims the rows: the session keeps those it shows.
                Grid trimmed = utf8 || form == CommentForm::Utf8 ? GridAsUtf8(session.Lines) : session.Lines;
                const StoredComment built =
                    utf8 || form == CommentForm::Utf8 ? BuildUtf8Comment(trimmed) : BuildComment(trimmed);
                // A ZIP record's signature in the comment would stand in for the archive's own
                // in the search readers make from the end: it is not saved, the editor stays.
                size_t at = 0;
                if (FindRecordSignature(built, at)) {
                    session.Refusal = HoldsRecordSignature.data();
                    break;
                }
                session.View = EditView::Saving;
                DrawScreen(session);  // the last screen, shown while the comment is written
                comment = built;
                return EditChoice::Save;
            }
            case KeyCtrlD: DrawMode(session); break;
            case KeyCtrlY: DeleteLine(session); break;
            case KeyCtrlN: SplitLine(session); break;
            case KeyBackspace: Backspace(session); break;
            case KeyDel: DeleteChar(session); break;
            case KeyIns: session.InsertMode = !session.InsertMode; break;
            case KeyEnter: EnterKey(session); break;
            case KeyEsc:
                if (ConfirmExit(session)) {
                    DrawScreen(session);  // the last screen: the question gone
                    return EditChoice::Leave;
                }
                break;
            default:
                if (key >= FirstTypedKey && key <= LastTypedKey) TypeChar(session, static_cast<uint8_t>(key));
        }
    }
}

bool ConfirmExit(EditSession& session) {
    session.View = EditView::Question;
    session.MessageRowCleared = true;  // the question clears the row; its answer leaves it blank
    uint16_t answer = 0;
    while (answer != 'Y' && answer != 'N') {
        DrawScreen(session);
        answer = ReadKey();
        // An extended key's scan code is no answer (Alt-2's is 121, a "y"); typed text neither.
        if (answer == 0) ReadKey();
        if (answer >= 'a' && answer <= 'z') answer = static_cast<uint16_t>(answer - 32);
    }
    session.View = answer == 'Y' ? EditView::Leaving : EditView::Editing;
    return answer == 'Y';
}
