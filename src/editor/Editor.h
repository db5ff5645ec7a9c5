// The full-screen comment editor: its session, its screen drawn from the session, its command loop,
// cursor movement and line editing.
#pragma once
#include <cstdint>
#include <string>

#include "comment/Lines.h"
#include "console/Keys.h"
#include "draw/Draw.h"

// Which screen the editor shows: what stands below the grid, whether the cursor cell is
// highlighted, and where the console's cursor waits.
enum class EditView : uint8_t {
    Editing,   // the editor waits for a key: the cursor cell, the key bar, the disclaimer
    Drawing,   // draw mode waits for a key: the cursor cell, draw mode's keys and pen, the disclaimer
    Table,     // Alt-P chooses: draw mode's rows, the Table of Special Characters, its help below
    Question,  // Esc: the exit question on the message row waits for Y or N
    Saving,    // F10 ended the editor: the saving message on the message row
    Leaving,   // Y ended the editor: the message row blank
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
    // Why F10 did not save: shown on the message row in the editor's view until the next key.
    const char* Refusal = nullptr;
};

// What the user chose when the editor ended, or that it could not start (Refused).
enum class EditChoice { Save, Leave, Refused };
// Why the editor did not start: the line that says so; ownLine: it stands on a line of its own.
struct EditRefusal {
    std::string line;
    bool ownLine = false;
    bool terminalFailed = false;  // the terminal would not take the editor's modes: line says why
};
// Edits the archive's comment until F10 saves it (Save: comment then holds the comment to write)
// or Esc and Y leave without saving (Leave). Refused, with the reason in refusal, for a comment the
// editor cannot hold or a terminal it cannot run on; nothing is drawn then. The comment is saved
// in the form it was loaded in (LoadLines), or in UTF-8 when utf8 asks for it.
EditChoice EditComment(StoredComment& comment, EditRefusal& refusal, bool utf8 = false);
// The same on a session the caller made, which holds the editor's state afterwards; the editor
// starts it afresh, with the comment loaded.
EditChoice EditComment(EditSession& session, StoredComment& comment, EditRefusal& refusal, bool utf8 = false);

// Draws the whole screen model from the session: every cell of the view it shows, the console's
// cursor where that view waits, the colours left white on black. Runs before each key is read;
// the renderer then sends only what changed.
void DrawScreen(const EditSession& session);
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
