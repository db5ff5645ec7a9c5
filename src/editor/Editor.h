// The full-screen comment editor: its session, its screen drawn from the session, its command loop,
// cursor movement and line editing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "comment/Lines.h"
#include "console/Keys.h"
#include "draw/Draw.h"
#include "terminal/Screen.h"

// Which screen the editor shows: what stands below the grid, whether the cursor cell is
// highlighted, and where the console's cursor waits.
enum class EditView : uint8_t {
    Editing,   // the editor waits for a key: the cursor cell, the key bar, the disclaimer
    Drawing,   // draw mode waits for a key: the cursor cell, draw mode's keys and pen, the disclaimer
    Table,     // Alt-P chooses: draw mode's rows, the Table of Special Characters, its help below
    Question,  // Esc: the exit question on the message row waits for Y or N
    Saving,    // F10 ended the editor: the saving message on the message row
    Leaving,   // Y ended the editor: the message row blank
    Help,      // F1: every key, on the whole screen, until the next key
};

// One change to the grid, as undo takes it back and redo makes it again: the grid and the cursor
// before it and after it.
struct GridChange {
    Grid Before, After;
    uint8_t BeforeCol = 1, BeforeRow = 1, AfterCol = 1, AfterRow = 1;
};
// What a change is made of: a run of typed characters, a paste, a draw stroke with one line pen
// (from entering the pen to leaving it); a row deleted or inserted, a painted step or any other
// single edit is a change of its own.
enum class ChangeKind : uint8_t { None, Typing, Paste, Stroke, Single };
// The most changes undo keeps; the oldest goes first.
constexpr size_t UndoSteps = 1000;
// The changes made since the grid was opened, for undo and redo.
struct EditHistory {
    Grid Opened;                         // the grid as the comment was loaded: it is changed while it differs
    std::vector<GridChange> Done;        // the changes made, the last one last: undo takes it back
    std::vector<GridChange> Undone;      // the changes undone, the last undone last: redo makes it again
    ChangeKind Open = ChangeKind::None;  // the kind of Done.back() while it may still grow
};

// One editing session: the grid being edited, the cursor in it, the insert switch, draw mode's
// state, and what the screen shows of them. The editor and draw mode keep no state of their own;
// they work on the session given, and the screen is drawn from it alone (DrawScreen).
struct EditSession {
    Grid Lines;               // rows 1..10 of the comment, each exactly 80 characters while editing
    uint8_t CursorCol = 1;    // 1..80: the cursor's column in Lines
    uint8_t CursorRow = 1;    // 1..10: the cursor's row in Lines, on screen row GridScreenRow(CursorRow)
    bool InsertMode = false;  // typing inserts rather than overwrites; Enter splits the row
    DrawState Draw;           // the pen and the table's highlight while draw mode runs
    EditView View = EditView::Editing;
    // The exit question has cleared the message row in the text colour; it stays so, under the
    // saving message too, until the table or draw mode is left, which bring the disclaimer back whole.
    bool MessageRowCleared = false;
    // Why F10 did not save, or why the comment shows as bytes: shown on the message row in the
    // editor's view until the next key.
    const char* Refusal = nullptr;
    // Typed or pasted characters code page 437 lacks, left out by the last key (or the last
    // paste); and the characters of the last paste that did not fit once it ran past the grid.
    // Each is said on a row of its own until the next key, the last message on the message row
    // and any other above it.
    int LeftOut = 0;
    int DidNotFit = 0;
    bool PasteFull = false;  // the paste has filled the grid to its last cell or row: the rest is left out
    LineBreaks PasteBreaks;  // the paste's line breaks: CR, LF or CR LF each end a line
    EditView HelpFrom = EditView::Editing;  // the view F1 left, shown again on the next key
    int Rows = ScreenRows;    // the rows the terminal shows: ScreenRows, or ShortScreenRows (one row less)
    std::string ArchiveName;  // the archive, as the editor names it on the row below the key bar
    EditHistory History;
};

// What the user chose when the editor ended, or that it could not start (Refused).
enum class EditChoice { Save, Leave, Refused };
// Why the editor did not start: the line that says so; ownLine: it stands on a line of its own.
struct EditRefusal {
    std::string line;
    bool ownLine = false;
    bool terminalFailed = false;  // the terminal would not take the editor's modes: line says why
    bool tooManyLines = false;    // the comment needs more rows than the grid holds (line: TooManyToEdit)
};
// Edits the comment of the archive named name until F10 saves it (Save: comment then holds the
// comment to write) or Esc and Y leave without saving (Leave). Refused, with the reason in refusal,
// for a comment the editor cannot hold or a terminal it cannot run on; nothing is drawn then. The
// comment is saved in the form it was loaded in (LoadLines), or in UTF-8 when utf8 asks for it.
EditChoice EditComment(StoredComment& comment, const std::string& name, EditRefusal& refusal, bool utf8 = false);
// The same on a session the caller made, which holds the editor's state afterwards; the editor
// starts it afresh, with the comment loaded and the ArchiveName the caller gave it.
EditChoice EditComment(EditSession& session, StoredComment& comment, EditRefusal& refusal, bool utf8 = false);

// Draws the whole screen model from the session: every cell of the view it shows, in the layout
// of its Rows, the console's cursor where that view waits, the colours left white on black. Runs
// before each key is read; the renderer then sends only what changed.
void DrawScreen(const EditSession& session);
// The session's Rows as the terminal has them now, then DrawScreen.
void ShowSession(EditSession& session);
// Shows the session and waits for a key: a KeyCode, typed text, or another read of the keyboard
// (PcKeys.h). Every reader of keys in the editor and draw mode but the exit question reads so.
uint16_t GetSessionKey(EditSession& session);
// F1: the help screen until the next key (which does nothing else), then the view it left.
void ShowHelp(EditSession& session);
// Parts of the drawing. Screen rows 2-11 from lines; one row of lines (1..10) on its screen row.
void RedrawLines(const Grid& lines);
void RedrawRow(const Grid& lines, int row);
// The key-help bar on row 12, and row 13 blank; leaves white on black.
void ShowEditKeys();
// The disclaimer block from the cursor's row down; leaves the text colour yellow. Banner mode
// prints it too.
void ShowDisclaimer();

// The exit question: shown on the message row until Y or N answers; true means leave without
// saving (the view is then Leaving).
bool ConfirmExit(EditSession& session);

// Draws the screen and reads one key; carries out movement keys and gives 0 for them, gives every
// other key unchanged (a KeyCode, or typed text).
uint16_t MoveCursor(EditSession& session);
// Removes the character at the cursor; the row closes up and ends in a space.
void DeleteChar(EditSession& session);
// Splits the cursor's row at the cursor, moving the rows below down (row 10 is lost).
void SplitLine(EditSession& session);
// Removes the cursor's row, moving the rows below up; row 10 becomes blank.
void DeleteLine(EditSession& session);
// The typing, Backspace and Enter rules of the command loop; typing stores the character ch.
void TypeChar(EditSession& session, uint8_t ch);
void Backspace(EditSession& session);
void EnterKey(EditSession& session);

// Undo and redo. BeginChange opens a change of the kind before the grid is changed: one of the
// same kind that is still open goes on (typing, a paste, a stroke), else the open one ends first.
// EndChange ends the open change; one that left the grid as it was is forgotten, and a change that
// was made drops whatever was undone before it.
void BeginChange(EditSession& session, ChangeKind kind);
// The same for a change the cursor came to from (col, row) first: undo puts it back there.
void BeginChange(EditSession& session, ChangeKind kind, uint8_t col, uint8_t row);
void EndChange(EditSession& session);
// Alt-U, Ctrl-U: the grid and the cursor as they were before the last change; Alt-E, Ctrl-R: as
// they were after the last change undone. The bell when there is none.
void Undo(EditSession& session);
void Redo(EditSession& session);
// Whether the grid differs from the grid as it was opened.
bool GridChanged(const EditSession& session);
