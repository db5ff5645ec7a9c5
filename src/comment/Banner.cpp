#include "comment/Banner.h"

#include <algorithm>
#include <string>
#include <vector>

#include "comment/Lines.h"
#include "comment/Text.h"
#include "files/Files.h"
#include "terminal/Cp437.h"

namespace {

constexpr uint8_t CtrlZ = 26;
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
// read is a failure, never taken as the end of the text. Line breaks are the same bytes in every
// encoding, so the read stops as soon as an eleventh line begins (a twelfth behind a signature
// line), and so it does when the text passes BannerLimit bytes.
BannerFile::Outcome ReadBannerText(DosFile& file, StopCheck stop, std::string& text, FileFailure& failure) {
    unsigned char block[4096];
    int breaks = 0;
    int allowed = GridRows;  // the line breaks after which no further line may begin
    LineBreaks lineBreaks;
    for (;;) {
        const Transfer read = ReadFile(file, block, sizeof block, stop);
        if (read.failure) {
            failure = read.failure;
            return BannerFile::ReadFailed;
        }
        for (uint32_t i = 0; i < read.count; ++i) {
            const uint8_t b = block[i];
            if (b == CtrlZ) return BannerFile::Read;
            const LineBreaks::Part part = lineBreaks.Take(b);
            if (part != LineBreaks::BreakTail && breaks == allowed) return BannerFile::TooManyLines;
            if (text.size() == BannerLimit) return BannerFile::TooLarge;
            if (part == LineBreaks::Break && breaks++ == 0 && IsSignatureLine(text)) ++allowed;
            text += static_cast<char>(b);
        }
        // A file ends where a read comes short; a pipe only where a read brings nothing.
        if (read.count == 0 || (!file.sequential && read.count < sizeof block)) return BannerFile::Read;
    }
}

// The text's lines as code page 437. A text that is UTF-8 (Utf8Text) is decoded: a leading
// byte-order mark is skipped, and a character that code page 437 lacks or whose code would act as
// a control becomes "?". Any other text is code page 437 already (DOS banner files), byte for
// byte. replaced: for each line, whether a "?" took the place of a character in it.
std::vector<std::string> Cp437Lines(const std::string& text, std::vector<bool>& replaced) {
    std::u32string chars;
    const bool utf8 = Utf8Text(text, chars);
    if (!utf8) {
        chars.clear();
        for (char b : text) chars += static_cast<char32_t>(static_cast<uint8_t>(b));
    } else if (!chars.empty() && chars[0] == ByteOrderMark) {
        chars.erase(0, 1);
    }
    std::vector<std::string> lines;
    for (const std::u32string& row : SplitLines(chars, 0)) {
        std::string line;
        bool lost = false;
        for (char32_t ch : row) {
            const int code = !utf8 || ch < 0x80 ? static_cast<int>(ch) : TextToCp437(ch);
            lost |= code < 0;
            line += code < 0 ? '?' : static_cast<char>(code);
        }
        lines.push_back(std::move(line));
        replaced.push_back(lost);
    }
    return lines;
}

}  // namespace

std::string BannerFileName(const std::string& name) { return name == "-" ? "(standard input)" : ExpandName(name); }

BannerFile ReadBannerFile(const std::string& name, Grid& lines, StopCheck stop) {
    BannerFile result;
    DosFile file;
    // "-" is standard input, as for other Linux tools (./- names a file called "-").
    result.failure = name == "-" ? OpenStandardInput(file) : OpenTextFile(file, BannerFileName(name));
    if (result.failure) {
        result.outcome = BannerFile::OpenFailed;
        return result;
    }
    std::string text;
    result.outcome = ReadBannerText(file, stop, text, result.failure);
    if (result.outcome != BannerFile::Read) return result;
    file = DosFile{};  // read to its end: a failed close of a file only read is of no interest
    ClearLines(lines);
    std::vector<bool> replaced;
    const std::vector<std::string> textLines = Cp437Lines(text, replaced);
    // A signature line is dropped, and the numbers in the warnings count the lines of the file.
    const size_t first = !textLines.empty() && IsSignatureLine(textLines[0]) ? 1 : 0;
    for (size_t i = first; i < textLines.size() && i - first < GridRows; ++i) {
        const int number = static_cast<int>(i) + 1;
        if (textLines[i].size() > static_cast<size_t>(RowWidth))
            result.warnings.push_back({number, "cut to 80 characters"});
        if (replaced[i]) result.warnings.push_back({number, "characters code page 437 lacks became '?'"});
        SetRow(lines, static_cast<int>(i - first) + 1, textLines[i]);
    }
    for (int row = 1; row <= GridRows; ++row) lines[row] = PadRight(lines[row], RowWidth);
    return result;
}
