// The whole program in edit mode over arbitrary key sequences, on the console's own screen: the
// editor and draw mode keep every row at 80 characters, the cursor and the table's highlight in
// range, and no screen cell holds a control character. A save writes a comment of at most 845
// bytes in place of the old one and changes nothing else.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Process.h"
#include "draw/Draw.h"
#include "driver/Driver.h"
#include "editor/Editor.h"
#include "support/Archives.h"
#include "terminal/Renderer.h"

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

// What the editor must hold whenever it waits for a key.
void CheckEditorState() {
    // Nothing loaded, typed or drawn ever puts a line break into a row.
    for (int r = 1; r <= GridRows; ++r) FUZZ_CHECK(Lines[r].size() == RowWidth);
    for (int r = 1; r <= GridRows; ++r) FUZZ_CHECK(Lines[r].find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(CursorCol >= 1 && CursorCol <= RowWidth);
    FUZZ_CHECK(CursorRow >= 1 && CursorRow <= GridRows);
    FUZZ_CHECK(TableRow >= 1 && TableRow <= TableRows);
    FUZZ_CHECK(TableCol >= 1 && TableCol <= TableCols);
    FUZZ_CHECK(WhereX() >= 1 && WhereX() <= ScreenCols);
    FUZZ_CHECK(WhereY() >= 1 && WhereY() <= ScreenRows);
}

// Checked once a run: at every key it would take most of the time.
void CheckScreen() {
    for (int row = 1; row <= ScreenRows; ++row)
        for (int col = 1; col <= ScreenCols; ++col) FUZZ_CHECK(!ControlGlyph(ScreenCell(col, row).ch));
}

std::string Script;
size_t ScriptPos = 0;

size_t ScriptReader(unsigned char* buf, size_t size, int timeoutMs) {
    CheckEditorState();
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
    ScriptPos = 0;

    const std::string archive = ArchivePath();
    const std::string before = StoredArchive({{"a.txt", "data", ""}}, comment);
    WriteAll(archive, before);
    FuzzOutput.clear();
    SetConsoleCapture(&FuzzOutput);
    UseInputReader(ScriptReader);
    int code = RunQuorvane({archive});
    UseInputReader(nullptr);
    CheckScreen();
    const std::string after = ReadAll(archive);

    FUZZ_CHECK(code == 0 || code == 2 || code == 99);
    if (code == 2) FUZZ_CHECK(FuzzOutput.find("Too many lines to edit.") != std::string::npos);
    if (after == before) return 0;
    FUZZ_CHECK(code == 0);  // only a save changes the archive
    FUZZ_CHECK(FuzzOutput.find("Saving current comments to zip...") != std::string::npos);
    const size_t field = before.size() - comment.size() - 2;
    const size_t saved = Field16(after, field);
    FUZZ_CHECK(saved <= 845);
    FUZZ_CHECK(after.size() == field + 2 + saved);  // the old comment ended the file: no tail
    FUZZ_CHECK(after.compare(0, field, before, 0, field) == 0);
    FUZZ_CHECK(saved == 0 || after.compare(field + 2, Signature.size(), Signature) == 0);
    return 0;
}
