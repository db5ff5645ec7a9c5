// The full-screen comment editor: its screen, its command loop, cursor movement and line editing.
#pragma once
#include <cstdint>
#include <string>

#include "comment/Lines.h"
#include "console/Keys.h"
#include "draw/Draw.h"

// One editing session: the grid being edited, the cursor in it, the insert switch and draw mode's
// state. The editor and draw mode keep no state of their own; they work on the session given.
struct EditSession {
    Grid Lines;               // rows 1..10 of the comment, each exactly 80 characters while editing
    uint8_t CursorCol = 1;    // 1..80: the cursor's column in Lines
    uint8_t CursorRow = 1;    // 1..10: the cursor's row in Lines, on screen row GridScreenRow(CursorRow)
    bool InsertMode = false;  // typing inserts rather than overwrites; Enter splits the row
    DrawState Draw;           // the pen and the table's highlight while draw mode runs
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
// editor cannot hold or a terminal it cannot run on; nothing is drawn then.
EditChoice EditComment(StoredComment& comment, EditRefusal& refusal);
// The same on a session the caller made, which holds the editor's state afterwards; the editor
// starts it afresh, with the comment loaded.
EditChoice EditComment(EditSession& session, StoredComment& comment, EditRefusal& refusal);
// Screen rows 2-11 from lines.
void RedrawLines(const Grid& lines);
// The cursor's screen row from its row of Lines, in the current colours.
void RedrawRow(const EditSession& session);
// The key-help bar on row 12, and row 13 blank; leaves white on black.
void ShowEditKeys();
// The disclaimer block from the cursor's row down; leaves the text colour yellow.
void ShowDisclaimer();
// The exit question on row 25; true means leave without saving.
bool ConfirmExit();

// Reads one key with the cursor cell highlighted; carries out movement keys and gives 0 for
// them, gives every other key unchanged (a KeyCode, or typed text).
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
