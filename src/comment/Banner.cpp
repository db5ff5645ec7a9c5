#include "comment/Banner.h"

#include <algorithm>
#include <string>
#include <vector>

#include "comment/Lines.h"
#include "console/CheckIO.h"
#include "console/Console.h"
#include "console/Process.h"
#include "console/Text.h"
#include "console/Warnings.h"
#include "files/Files.h"
#include "terminal/Cp437.h"

namespace {

constexpr uint8_t CtrlZ = 26, CR = 13, LF = 10;
constexpr char32_t ByteOrderMark = 0xFEFF;
// Ten lines of 80 characters need far less: a text that goes on beyond this without ending (a
// device such as /dev/zero, a stream without line breaks) is no banner.
constexpr size_t BannerLimit = 1 << 20;

// A first line that is the signature: a stamped comment as a reader printed it ("unzip -qz"). The
// comment gets its signature anew, so that line is no line of the banner. A UTF-8 byte-order mark
// may stand in front of it.
bool IsSignatureLine(std::string_view line) {
    if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    return line == SignatureText;
}

// The banner file's text: every byte up to the first Ctrl-Z or the end, read in blocks; a failed
// read is reported, never taken as the end of the text. Line breaks are the same bytes in every
// encoding, so the read stops as soon as an eleventh line begins (a twelfth behind a signature
// line), and so it does when the text passes BannerLimit bytes.
std::string ReadBannerText(DosFile& file) {
    std::string text;
    unsigned char block[4096];
    int breaks = 0;
    int allowed = GridRows;  // the line breaks after which no further line may begin
    bool afterCr = false;
    for (;;) {
        uint32_t filled = ReadFile(file, block, sizeof block);
        CheckIO("Reading");
        for (uint32_t i = 0; i < filled; ++i) {
            uint8_t b = block[i];
            if (b == CtrlZ) return text;
            bool belongs = b == LF && afterCr;  // a LF right behind a CR belongs to that break
            if (!belongs && breaks == allowed) EndWithLine("Too many lines...", 2);
            if (text.size() == BannerLimit) EndWithLine("Banner file too large.", 2);
            if (b == CR || (b == LF && !belongs)) {
                if (breaks++ == 0 && IsSignatureLine(text)) ++allowed;
            }
            afterCr = b == CR;
            text += static_cast<char>(b);
        }
        // A file ends where a read comes short; a pipe only where a read brings nothing.
        if (filled == 0 || (!file.sequential && filled < sizeof block)) return text;
    }
}

// The text as code page 437. A text that is strictly valid UTF-8 and holds a character beyond
// ASCII is UTF-8: a leading byte-order mark is skipped, and a character that code page 437 lacks
// or whose code would act as a control becomes "?". Any other text is code page 437 already
// (DOS banner files), byte for byte. replaced: the numbers of the lines where a "?" took the place
// of a character, each once.
std::string AsCp437(const std::string& text, std::vector<int>& replaced) {
    bool ascii = std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<uint8_t>(ch) < 0x80; });
    std::u32string chars;
    if (ascii || !DecodeUtf8(text, chars)) return text;
    std::string cp437;
    int line = 1;  // counted as ReadBannerFile splits the lines: CR LF, CR and LF alone
    for (size_t i = chars[0] == ByteOrderMark ? 1 : 0; i < chars.size(); ++i) {
        char32_t ch = chars[i];
        int code = ch < 0x80 ? static_cast<int>(ch) : TextToCp437(ch);
        cp437 += code < 0 ? '?' : static_cast<char>(code);
        if (code < 0 && (replaced.empty() || replaced.back() != line)) replaced.push_back(line);
        if (ch == CR || (ch == LF && (i == 0 || chars[i - 1] != CR))) ++line;
    }
    return cp437;
}

// A banner line the comment does not hold as it was written: said on standard error, with the
// banner file as it was given and the line's number, so that standard output stays as it is.
void WarnOfLine(const std::string& name, int line, std::string_view what) {
    FlushConsole();  // behind the lines printed so far, where both streams go to one place
    WriteWarning(name + ":" + std::to_string(line) + ": " + std::string(what));
}

}  // namespace

void ReadBannerFile(const std::string& name, bool announce, Grid& lines) {
    // "-" is standard input, as for other Linux tools (./- names a file called "-").
    const bool standardInput = name == "-";
    const std::string bannerName = standardInput ? "(standard input)" : ExpandName(name);
    if (announce) {
        WriteText("Reading Banner file ");
        WriteName(bannerName);
        NewLine();
    }
    DosFile file;
    if (standardInput)
        OpenStandardInput(file);
    else
        OpenTextFile(file, bannerName);
    CheckIO("Opening");
    ClearLines(lines);
    std::vector<int> replaced;
    std::string text = AsCp437(ReadBannerText(file), replaced);
    file = DosFile{};  // read to its end: a failed close of a file only read is of no interest
    // CR LF, CR and LF alone each end a line; only its first 80 characters are used.
    int r = 1;
    size_t at = 0;
    // A signature line is dropped, and the numbers in the warnings count the lines of the file.
    int dropped = 0;
    if (const size_t end = text.find_first_of("\r\n"); IsSignatureLine(std::string_view(text).substr(0, end))) {
        at = end == std::string::npos ? text.size() : end + 1;
        if (at < text.size() && text[end] == '\r' && text[at] == '\n') ++at;
        dropped = 1;
    }
    while (at < text.size() && r <= GridRows) {
        size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        if (end - at > static_cast<size_t>(RowWidth)) WarnOfLine(name, r + dropped, "cut to 80 characters");
        if (std::find(replaced.begin(), replaced.end(), r + dropped) != replaced.end())
            WarnOfLine(name, r + dropped, "characters code page 437 lacks became '?'");
        SetRow(lines, r++, text.substr(at, end - at));
        if (end == text.size()) break;
        at = end + 1;
        if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    }
    for (int row = 1; row <= GridRows; ++row) lines[row] = PadRight(lines[row], RowWidth);
}
