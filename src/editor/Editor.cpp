#include "editor/Editor.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Keys.h"
#include "console/Session.h"
#include "console/TypeAhead.h"
#include "draw/Draw.h"
#include "terminal/Renderer.h"
#include "terminal/Terminal.h"

namespace {

// Edit mode needs a terminal of at least 80 x 24 on both ends; says why not in one line. Puts the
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
    // On a line of its own, below the archive's "Scanning" line, and within 80 columns.
    if (cols < ScreenCols || rows < ShortScreenRows) {
        refusal.line = "quorvane: the editor needs 80 x 24; this terminal is " + std::to_string(cols) + " x " +
                       std::to_string(rows);
        refusal.ownLine = true;
        return false;
    }
    if (!EnterRawMode()) {
        refusal.line = std::string("quorvane: terminal: ") + std::strerror(errno);
        refusal.terminalFailed = true;
        return false;
    }
    SetEditorRows(rows);
    SetConsoleMode(ConsoleMode::Screen);
    return true;
}

// The session on show, which the console has drawn anew when the terminal's rows change between
// the two layouts while a key is awaited.
EditSession* Shown = nullptr;

void RedrawShown() {
    if (Shown != nullptr) ShowSession(*Shown);
}

// While the editor runs: its session is the one on show.
struct OnShow {
    explicit OnShow(EditSession& session) {
        Shown = &session;
        UseScreenRedraw(RedrawShown);
    }
    ~OnShow() {
        UseScreenRedraw(nullptr);
        Shown = nullptr;
    }
    OnShow(const OnShow&) = delete;
    OnShow& operator=(const OnShow&) = delete;
};

constexpr char ShownAsBytesMessage[] = "Shown as bytes: this UTF-8 comment holds characters code page 437 lacks";

// One edit as a change of its own.
void AsChange(EditSession& session, void (*edit)(EditSession&)) {
    BeginChange(session, ChangeKind::Single);
    edit(session);
    EndChange(session);
}

// Typed or pasted text: typed into the grid, a run of it one change. A paste that has run past the
// grid's last cell types nothing more: what did not fit is counted, never typed over row 10.
void TypeText(EditSession& session, uint8_t code, bool pasted) {
    if (pasted && session.PasteFull) {
        ++session.DidNotFit;
        return;
    }
    if (!pasted) BeginChange(session, ChangeKind::Typing);
    const bool lastCell = session.CursorCol == RowWidth && session.CursorRow == GridRows;
    TypeChar(session, code);
    if (pasted && lastCell) session.PasteFull = true;
}

// A character code page 437 lacks cannot be typed: the bell once, for the key or the paste, and
// the message row counts them.
void LeaveOut(EditSession& session) {
    if (session.LeftOut++ == 0) Bell();
}

// A line break in a paste: Enter, but on row 10, where Enter would stay on the row (or cut it in
// insert mode), the paste has run past the grid.
void PasteLineBreak(EditSession& session) {
    if (session.PasteFull || session.CursorRow == GridRows) {
        session.PasteFull = true;
        return;
    }
    EnterKey(session);
}

// What a paste brings, besides the text and the line breaks its reads carry: its marks. A paste is
// one change, and its messages stand until the next key after it.
void TakePasteMark(EditSession& session, uint16_t mark) {
    if (mark == PasteBegins) {
        BeginChange(session, ChangeKind::Paste);
        session.PasteFull = false;
        session.PasteBreaks = LineBreaks{};
    } else {
        EndChange(session);
    }
}

// A read of a paste in the editor: the text typed, the line breaks (CR, LF, or CR LF) as Enter;
// any other key it holds acts as none.
void TakePasted(EditSession& session, uint16_t key) {
    if (IsTypedText(key)) {
        session.PasteBreaks.Take(U' ');
        TypeText(session, TypedCode(key), true);
        return;
    }
    if (IsLackingText(key)) {
        session.PasteBreaks.Take(U' ');
        LeaveOut(session);
        return;
    }
    if (key > 0xFF) return;  // an Alt key's 8-bit form that is no character
    const LineBreaks::Part part = session.PasteBreaks.Take(key);
    if (part == LineBreaks::Break) PasteLineBreak(session);
    if (part == LineBreaks::Char && key >= FirstTypedKey && key <= LastTypedKey)
        TypeText(session, static_cast<uint8_t>(key), true);
}

// F10 and Ctrl-S: the comment to write (as UTF-8 or as code page 437 bytes), or false with the
// reason on the message row.
bool BuildSaved(EditSession& session, StoredComment& comment, bool asUtf8) {
    // BuildComment trims the rows: the session keeps those it shows.
    Grid trimmed = asUtf8 ? GridAsUtf8(session.Lines) : session.Lines;
    const StoredComment built = asUtf8 ? BuildUtf8Comment(trimmed) : BuildComment(trimmed);
    // A ZIP record's signature in the comment would stand in for the archive's own in the search
    // readers make from the end: it is not saved, the editor stays.
    size_t at = 0;
    if (FindRecordSignature(built, at)) {
        session.Refusal = HoldsRecordSignature.data();
        return false;
    }
    comment = built;
    return true;
}

}  // namespace

EditChoice EditComment(StoredComment& comment, const std::string& name, EditRefusal& refusal, bool utf8) {
    EditSession session;
    session.ArchiveName = name;
    return EditComment(session, comment, refusal, utf8);
}

EditChoice EditComment(EditSession& session, StoredComment& comment, EditRefusal& refusal, bool utf8) {
    std::string name = std::move(session.ArchiveName);
    session = EditSession{};  // the cursor at row 1, column 1, insert off, the editor's view
    session.ArchiveName = std::move(name);
    CommentForm form = CommentForm::Cp437;  // the form the comment is saved in: as loaded, or UTF-8
    if (!LoadLines(comment, session.Lines, form)) {
        refusal.line = TooManyToEdit;
        refusal.tooManyLines = true;
        return EditChoice::Refused;
    }
    session.History.Opened = session.Lines;
    if (!RequireTerminal(refusal)) return EditChoice::Refused;
    // Mojibake on screen needs its reason beside it until the first key.
    const std::string_view bytes(reinterpret_cast<const char*>(comment.CommentBuffer.data()), comment.CommentLength);
    if (CommentShownAsBytes(bytes)) session.Refusal = ShownAsBytesMessage;
    const OnShow onShow(session);
    for (;;) {
        const uint16_t read = MoveCursor(session);
        if (read == PasteBegins || read == PasteEnds) {
            if (read == PasteBegins) {  // a key of its own: the messages of the last one go
                session.Refusal = nullptr;
                session.LeftOut = session.DidNotFit = 0;
            }
            TakePasteMark(session, read);
            continue;
        }
        if (IsPasted(read)) {
            TakePasted(session, Unpasted(read));
            continue;
        }
        // The messages stand until the next key.
        session.Refusal = nullptr;
        session.LeftOut = session.DidNotFit = 0;
        const uint16_t key = read;
        if (IsTypedText(key)) {  // text is typed whatever its code: it is never a key
            TypeText(session, TypedCode(key), false);
            continue;
        }
        if (key >= FirstTypedKey && key <= LastTypedKey) {
            TypeText(session, static_cast<uint8_t>(key), false);
            continue;
        }
        if (IsLackingText(key)) {
            LeaveOut(session);
            continue;
        }
        if (key > 0xFF) continue;  // an Alt key's 8-bit form that is no character: no key here
        EndChange(session);        // any other key ends a run of typing
        switch (key) {
            case 0: break;
            case KeyF10:
            case KeyCtrlS:
                if (!BuildSaved(session, comment, utf8 || form == CommentForm::Utf8)) break;
                session.View = EditView::Saving;
                ShowSession(session);  // the last screen, shown while the comment is written
                return EditChoice::Save;
            case KeyCtrlD: DrawMode(session); break;
            case KeyCtrlY: AsChange(session, DeleteLine); break;
            case KeyCtrlN: AsChange(session, SplitLine); break;
            case KeyBackspace: AsChange(session, Backspace); break;
            case KeyDel: AsChange(session, DeleteChar); break;
            case KeyIns: session.InsertMode = !session.InsertMode; break;
            case KeyEnter: AsChange(session, EnterKey); break;
            case KeyAltU:
            case KeyCtrlU: Undo(session); break;
            case KeyAltE:
            case KeyCtrlR: Redo(session); break;
            case KeyF1: ShowHelp(session); break;
            case KeyEsc:
                if (ConfirmExit(session)) {
                    ShowSession(session);  // the last screen: the question gone
                    return EditChoice::Leave;
                }
                break;
            default: break;
        }
    }
}

bool ConfirmExit(EditSession& session) {
    session.View = EditView::Question;
    session.MessageRowCleared = true;  // the question clears the row; its answer leaves it blank
    uint16_t answer = 0;
    while (answer != 'Y' && answer != 'N') {
        ShowSession(session);
        answer = ReadKey();
        // An extended key's scan code is no answer (Alt-2's is 121, a "y"); typed or pasted text
        // neither.
        if (answer == 0) ReadKey();
        if (answer >= 'a' && answer <= 'z') answer = static_cast<uint16_t>(answer - 32);
    }
    session.View = answer == 'Y' ? EditView::Leaving : EditView::Editing;
    return answer == 'Y';
}

void ShowSession(EditSession& session) {
    session.Rows = EditorRows();
    DrawScreen(session);
}

uint16_t GetSessionKey(EditSession& session) {
    ShowSession(session);
    return GetKey();
}

void ShowHelp(EditSession& session) {
    session.HelpFrom = session.View;
    session.View = EditView::Help;
    // Any key goes back; what a paste brings is no key pressed.
    uint16_t key = 0;
    do {
        key = GetSessionKey(session);
    } while (IsPasted(key) || key == PasteBegins || key == PasteEnds);
    session.View = session.HelpFrom;
}
