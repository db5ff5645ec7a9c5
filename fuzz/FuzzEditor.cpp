// The editor over arbitrary key sequences, on the console's own screen of 25 rows or of 24: run on
// a session of the target's own, the editor and draw mode keep every row at 80 characters, the
// cursor and the table's highlight in range, and no screen cell holds a control character. The
// whole program in edit mode on the same keys ends the same way and saves what the session built:
// a comment of at most 845 bytes in place of the old one, and nothing else changed.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Process.h"
#include "draw/Draw.h"
#include "editor/Editor.h"
#include "support/Archives.h"
#include "support/TestSupport.h"
#include "terminal/Renderer.h"

namespace {

bool ControlGlyph(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch < 0xA0); }

EditSession Session;  // the editor's state in the run on a session of the target's own

// What the editor must hold whenever it waits for a key.
void CheckEditorState() {
    // Nothing loaded, typed or drawn ever puts a line break into a row.
    for (int r = 1; r <= GridRows; ++r) FUZZ_CHECK(Session.Lines[r].size() == RowWidth);
    for (int r = 1; r <= GridRows; ++r) FUZZ_CHECK(Session.Lines[r].find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(Session.CursorCol >= 1 && Session.CursorCol <= RowWidth);
    FUZZ_CHECK(Session.CursorRow >= 1 && Session.CursorRow <= GridRows);
    FUZZ_CHECK(Session.Draw.TableRow >= 1 && Session.Draw.TableRow <= TableRows);
    FUZZ_CHECK(Session.Draw.TableCol >= 1 && Session.Draw.TableCol <= TableCols);
    FUZZ_CHECK(WhereX() >= 1 && WhereX() <= ScreenCols);
    FUZZ_CHECK(WhereY() >= 1 && WhereY() <= ScreenRows);
}

// Checked once a run: at every key it would take most of the time.
std::vector<Cell> CheckScreen() {
    std::vector<Cell> cells;
    for (int row = 1; row <= ScreenRows; ++row)
        for (int col = 1; col <= ScreenCols; ++col) {
            FUZZ_CHECK(!ControlGlyph(ScreenCell(col, row).ch));
            cells.push_back(ScreenCell(col, row));
        }
    return cells;
}

// Keys arrive only while the program waits: a poll finds nothing new, so the type-ahead buffer
// never overflows (each overflow beeps, and a beep sleeps). 0xFF, which is never a key, lets time
// pass; a terminal read gives at most 64 bytes.
const ScriptPacing ProgramPacing{.Pause = "\xFF", .MostPerRead = 64, .PollsFindNothing = true};
// The same, with the session checked at every read.
const ScriptPacing SessionPacing{
    .Pause = "\xFF", .MostPerRead = 64, .PollsFindNothing = true, .AtRead = CheckEditorState};

}  // namespace

// The first byte gives the old comment's length in eights, and when it is odd, the terminal has
// 24 rows (the layout of one row less); the comment follows, then the keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const ScreenOfRows rows((data[0] & 1) != 0 ? ShortScreenRows : ScreenRows);
    size_t commentLength = std::min<size_t>(data[0] * size_t{8}, size - 1);
    const std::string comment(reinterpret_cast<const char*>(data + 1), commentLength);
    const std::string keys(reinterpret_cast<const char*>(data + 1 + commentLength), size - 1 - commentLength);

    // The editor on the target's session, as the program's entry runs it, checked at every key;
    // it names the archive as the program does.
    static const TempDir dir;
    const std::string archive = dir.File("archive.zip");
    Session = EditSession{};
    Session.ArchiveName = archive;
    StoredComment stored = AsStored(comment);
    const int edited = EditWithKeys(Session, stored, keys, SessionPacing, FuzzOutput);
    const std::vector<Cell> editedScreen = CheckScreen();

    // The whole program on the same keys.
    const std::string before = StoredArchive({{"a.txt", "data", ""}}, comment);
    WriteBytes(archive, before);
    const int code = RunWithKeys({archive}, keys, ProgramPacing, FuzzOutput);
    const std::vector<Cell> screen = CheckScreen();
    const std::string after = ReadBytes(archive);

    FUZZ_CHECK(code == 0 || code == 2 || code == ScriptEndedCode);
    FUZZ_CHECK(code == edited);
    // Both wait in the editor for the next key.
    if (code == ScriptEndedCode) FUZZ_CHECK(screen == editedScreen);
    // From the comment-length field on: left, the old comment; saved, the one the session built.
    // The field is found by its place, not by a search: the comment may hold a record signature.
    const size_t field = before.size() - comment.size() - 2;
    if (code == 0) {
        const std::string kept(stored.CommentBuffer.begin(), stored.CommentBuffer.begin() + stored.CommentLength);
        FUZZ_CHECK(after.substr(field) == Le16(stored.CommentLength) + kept);
    }
    if (code == 2) FUZZ_CHECK(FuzzOutput.find("Too many lines to edit.") != std::string::npos);
    if (after == before) return 0;
    FUZZ_CHECK(code == 0);  // only a save changes the archive
    FUZZ_CHECK(FuzzOutput.find("Saving current comments to zip...") != std::string::npos);
    const size_t saved = Field16(after, field);
    FUZZ_CHECK(saved <= 845);
    FUZZ_CHECK(after.size() == field + 2 + saved);  // the old comment ended the file: no tail
    FUZZ_CHECK(after.compare(0, field, before, 0, field) == 0);
    FUZZ_CHECK(saved == 0 || after.compare(field + 2, Signature.size(), Signature) == 0);
    return 0;
}
