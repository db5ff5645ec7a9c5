// The editor over arbitrary key sequences, on the console's own screen: run on a session of the
// target's own, the editor and draw mode keep every row at 80 characters, the cursor and the
// table's highlight in range, and no screen cell holds a control character. The whole program in
// edit mode on the same keys ends the same way and saves what the session built: a comment of at
// most 845 bytes in place of the old one, and nothing else changed.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Process.h"
#include "console/Renderer.h"
#include "console/Terminal.h"
#include "console/TypeAhead.h"
#include "draw/Draw.h"
#include "driver/Driver.h"
#include "editor/Editor.h"
#include "support/Archives.h"

namespace {

constexpr unsigned char PauseByte = 0xFF;  // time passes without input (0xFF is never a key)
constexpr size_t MostPerRead = 64;         // bytes of one terminal read

std::string ArchivePath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("quorvane-fuzz-" + std::to_string(::getpid()) + ".zip")).string();
    return path;
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool ControlGlyph(char32_t ch) { return ch < 0x20 || (ch >= 0x7F && ch < 0xA0); }

EditSession Session;           // the editor's state in the run on a session of the target's own
bool CheckingSession = false;  // true while the editor runs on Session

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

std::string Script;
size_t ScriptPos = 0;

size_t ScriptReader(unsigned char* buf, size_t size, int timeoutMs) {
    if (CheckingSession) CheckEditorState();
    // Keys arrive only while the program waits: a poll finds nothing new, so the type-ahead
    // buffer never overflows (each overflow beeps, and a beep sleeps).
    if (timeoutMs == 0) return 0;
    if (ScriptPos < Script.size() && static_cast<unsigned char>(Script[ScriptPos]) == PauseByte) {
        ++ScriptPos;
        if (timeoutMs > 0) return 0;
    }
    if (ScriptPos >= Script.size()) {
        if (timeoutMs > 0) return 0;
        EndProgram(99);  // the keys ran out while the editor waits
    }
    size_t n = 0;
    while (n < size && n < MostPerRead && ScriptPos < Script.size() &&
           static_cast<unsigned char>(Script[ScriptPos]) != PauseByte)
        buf[n++] = static_cast<unsigned char>(Script[ScriptPos++]);
    return n;
}

}  // namespace

// The first byte gives the old comment's length in eights; the comment follows, then the keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t commentLength = std::min<size_t>(data[0] * size_t{8}, size - 1);
    const std::string comment(reinterpret_cast<const char*>(data + 1), commentLength);
    Script.assign(reinterpret_cast<const char*>(data + 1 + commentLength), size - 1 - commentLength);

    // The editor on the target's session, as the program's entry runs it, checked at every key.
    Session = EditSession{};
    StoredComment stored;  // as the archive's read gives it
    stored.CommentLength = static_cast<uint16_t>(comment.size());
    std::copy_n(comment.begin(), std::min<size_t>(comment.size(), CommentBufferSize), stored.CommentBuffer.begin());
    ScriptPos = 0;
    FuzzOutput.clear();
    SetConsoleCapture(&FuzzOutput);
    UseInputReader(ScriptReader);
    InitConsole();
    InitKeyboard();
    CheckingSession = true;
    int edited = 0;
    try {
        EditComment(Session, stored);
    } catch (const ProgramExit& exit) {
        edited = exit.code;
    }
    CheckingSession = false;
    FlushConsole();
    RestoreTerminal();
    const std::vector<Cell> editedScreen = CheckScreen();

    // The whole program on the same keys.
    const std::string archive = ArchivePath();
    const std::string before = StoredArchive({{"a.txt", "data", ""}}, comment);
    WriteAll(archive, before);
    ScriptPos = 0;
    FuzzOutput.clear();
    int code = RunQuorvane({archive});
    UseInputReader(nullptr);
    const std::vector<Cell> screen = CheckScreen();
    const std::string after = ReadAll(archive);

    FUZZ_CHECK(code == 0 || code == 2 || code == 99);
    FUZZ_CHECK(code == edited);
    if (code == 99) FUZZ_CHECK(screen == editedScreen);  // both wait in the editor for the next key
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
