// ReadBannerFile over arbitrary file contents, from a regular file and from a pipe: the rows are
// the text's lines (each cut to 80 characters, a UTF-8 text turned into code page 437, a first
// line that is the signature dropped, a UTF-16 file decoded first); or, whichever comes first in
// the text, an eleventh line, a NUL byte or half a UTF-16 character refuses it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "comment/Banner.h"
#include "comment/Lines.h"
#include "comment/Text.h"
#include "files/Files.h"
#include "terminal/Cp437.h"

namespace {

Grid Lines;  // what the banner file was read into

// The characters of a strictly valid UTF-8 text, decoded here by value ranges (not by the
// program's decoder); false when it is not valid.
bool StrictUtf8(const std::string& text, std::u32string& chars) {
    chars.clear();
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<uint8_t>(text[i]);
        size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t ch = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            ch = (ch << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ch < least[length] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
        chars += ch;
        i += length;
    }
    return true;
}

// A character of a UTF-8 banner as code page 437: its code, found in the glyph table, or "?"
// when there is none or the code would act as a control (7-13, 27).
char Cp437Of(char32_t ch) {
    if (ch < 0x80) return static_cast<char>(ch);
    for (int code = 1; code < 256; ++code)
        if (Cp437Glyph[code] == ch) return (code >= 7 && code <= 13) || code == 27 ? '?' : static_cast<char>(code);
    return '?';
}

// A file that begins with a UTF-16 byte-order mark, decoded by value ranges into UTF-8 (not by the
// program's decoder), the mark dropped; false where it holds half a character, text then holding
// what comes before it. Any other file is its bytes.
bool DecodedText(const std::string& bytes, std::string& text) {
    const bool little = bytes.starts_with("\xFF\xFE"), big = bytes.starts_with("\xFE\xFF");
    if (!little && !big) {
        text = bytes;
        return true;
    }
    text.clear();
    auto unit = [&](size_t at) {
        const auto a = static_cast<uint8_t>(bytes[at]), b = static_cast<uint8_t>(bytes[at + 1]);
        return big ? char32_t(a << 8 | b) : char32_t(b << 8 | a);
    };
    size_t at = 2;
    for (; at + 1 < bytes.size(); at += 2) {
        char32_t ch = unit(at);
        if (ch >= 0xDC00 && ch < 0xE000) return false;
        if (ch >= 0xD800 && ch < 0xDC00) {
            if (at + 3 >= bytes.size()) return false;
            const char32_t low = unit(at + 2);
            if (low < 0xDC00 || low >= 0xE000) return false;
            ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        AppendUtf8(text, ch);
    }
    return at == bytes.size();
}

// The banner file's lines as the format describes them: the text ends at the first Ctrl-Z, a
// line at CR LF, CR or LF alone; a text that is valid UTF-8 and not all ASCII is UTF-8; a first
// line that is the signature (behind a byte-order mark, too) is no line of the banner.
std::vector<std::string> ExpectedLines(const std::string& decoded) {
    std::string text = decoded.substr(0, decoded.find('\x1a'));
    std::u32string chars;
    bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<uint8_t>(ch) < 0x80; });
    if (!ascii && StrictUtf8(text, chars)) {
        text.clear();
        for (size_t i = chars[0] == 0xFEFF ? 1 : 0; i < chars.size(); ++i) text += Cp437Of(chars[i]);
    }
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at).substr(0, RowWidth));
        if (end == std::string::npos) break;
        at = end + 1;
        if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    }
    const std::string signature(SignatureText);
    if (!lines.empty() && (lines[0] == signature || lines[0] == "\xEF\xBB\xBF" + signature)) lines.erase(lines.begin());
    return lines;
}

int PipeWriter = -1;  // the pipe's write end, closed as soon as the banner file is open

// Opening a pipe by name waits for a writer; once open, the reader must see the end of the data.
int OpenThenCloseWriter(const char* path, int flags) {
    int fd = ::open(path, flags);
    ::close(PipeWriter);
    PipeWriter = -1;
    return fd;
}

// What reading the banner comes to: an eleventh line, a NUL byte or half a UTF-16 character,
// whichever comes first in the text up to its first Ctrl-Z; a NUL that would begin the eleventh
// line is the NUL's. lines: a text read, its lines.
BannerFile::Outcome ExpectedOutcome(const std::string& bytes, std::vector<std::string>& lines) {
    std::string text;
    const bool whole = DecodedText(bytes, text);
    const size_t end = text.find('\x1a');
    const bool ended = end != std::string::npos;  // a Ctrl-Z: nothing behind it is judged
    text = text.substr(0, end);
    const size_t nul = text.find('\0');
    lines = ExpectedLines(text.substr(0, nul));
    if (lines.size() > GridRows) return BannerFile::TooManyLines;
    if (nul != std::string::npos) return BannerFile::NotText;
    if (!whole && !ended) return BannerFile::NotUtf16;
    return BannerFile::Read;
}

void ReadAndCheck(const std::string& name, const std::string& bytes) {
    const BannerFile read = ReadBannerFile(name, Lines);
    std::vector<std::string> lines;
    const BannerFile::Outcome expected = ExpectedOutcome(bytes, lines);
    FUZZ_CHECK(read.outcome == expected);
    if (read.outcome != BannerFile::Read) return;
    lines.resize(GridRows);
    for (int r = 1; r <= GridRows; ++r) FUZZ_CHECK(Lines[r] == PadRight(lines[r - 1], RowWidth));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        MemoryFile file(bytes);
        ReadAndCheck(file.Name(), bytes);
    }
    int ends[2];
    FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0);
    FUZZ_CHECK(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= 0 || size <= 65536);
    FUZZ_CHECK(::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    PipeWriter = ends[1];
    Sys.open = OpenThenCloseWriter;
    ReadAndCheck("/proc/self/fd/" + std::to_string(ends[0]), bytes);
    ResetFileCalls();
    if (PipeWriter >= 0) ::close(PipeWriter);
    ::close(ends[0]);
    return 0;
}
