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

// The bytes of a banner file as its text: as they are, or, for a file that begins with a UTF-16
// byte-order mark (FF FE little-endian, FE FF big-endian), decoded from UTF-16 into UTF-8, the
// mark dropped. Fed the file's bytes as they come, in blocks of any size.
class BannerBytes {
public:
    // Appends the text the bytes make to out; false at a surrogate without its other half.
    bool Take(const uint8_t* bytes, size_t count, std::string& out) {
        for (size_t i = 0; i < count; ++i) {
            if (!decided_) {
                front_[frontLength_++] = bytes[i];
                if (frontLength_ < 2 && !(frontLength_ == 1 && front_[0] != 0xFF && front_[0] != 0xFE)) continue;
                decided_ = true;
                if (frontLength_ == 2 &&
                    ((front_[0] == 0xFF && front_[1] == 0xFE) || (front_[0] == 0xFE && front_[1] == 0xFF))) {
                    utf16_ = true;
                    bigEndian_ = front_[0] == 0xFE;
                    continue;
                }
                for (int k = 0; k < frontLength_; ++k)
                    if (!Byte(front_[k], out)) return false;
                continue;
            }
            if (!Byte(bytes[i], out)) return false;
        }
        return true;
    }
    // The end of the file: false when it ends inside a character.
    bool End(std::string& out) {
        if (!decided_)
            for (int k = 0; k < frontLength_; ++k) out += static_cast<char>(front_[k]);
        return !utf16_ || (!halfUnit_ && high_ == 0);
    }

private:
    bool Byte(uint8_t b, std::string& out) {
        if (!utf16_) {
            out += static_cast<char>(b);
            return true;
        }
        if (!halfUnit_) {
            halfUnit_ = true;
            first_ = b;
            return true;
        }
        halfUnit_ = false;
        const char32_t unit = bigEndian_ ? (char32_t(first_) << 8 | b) : (char32_t(b) << 8 | first_);
        if (unit >= 0xD800 && unit < 0xDC00) {  // a high surrogate: its low half comes next
            if (high_ != 0) return false;
            high_ = unit;
            return true;
        }
        if (unit >= 0xDC00 && unit < 0xE000) {
            if (high_ == 0) return false;
            AppendUtf8(out, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
            return true;
        }
        if (high_ != 0) return false;
        AppendUtf8(out, unit);
        return true;
    }

    bool decided_ = false;  // the first bytes have said which encoding it is
    uint8_t front_[2]{};
    int frontLength_ = 0;
    bool utf16_ = false, bigEndian_ = false;
    bool halfUnit_ = false;  // a code unit's first byte waits in first_
    uint8_t first_ = 0;
    char32_t high_ = 0;  // a high surrogate waiting for its low half
};

// The banner file's text: every character up to the first Ctrl-Z or the end, read in blocks; a
// failed read is a failure, never taken as the end of the text. A NUL byte (or a surrogate of UTF-16
// without its other half) says the file is no text: a binary file given as the banner. Line breaks
// are the same bytes in every encoding, so the read stops as soon as an eleventh line begins (a
// twelfth behind a signature line), and so it does when the text passes BannerLimit bytes.
// notTextLine: for NotText, the line (counted from 1) that holds the NUL byte.
BannerFile::Outcome ReadBannerText(DosFile& file, StopCheck stop, std::string& text, FileFailure& failure,
                                   int& notTextLine) {
    unsigned char block[4096];
    int breaks = 0;
    int allowed = GridRows;  // the line breaks after which no further line may begin
    LineBreaks lineBreaks;
    BannerBytes decoder;
    std::string decoded;
    for (;;) {
        const Transfer read = ReadFile(file, block, sizeof block, stop);
        if (read.failure) {
            failure = read.failure;
            return BannerFile::ReadFailed;
        }
        // A file ends where a read comes short; a pipe only where a read brings nothing.
        const bool ends = read.count == 0 || (!file.sequential && read.count < sizeof block);
        decoded.clear();
        const bool whole = decoder.Take(block, read.count, decoded) && (!ends || decoder.End(decoded));
        for (char ch : decoded) {
            const auto b = static_cast<uint8_t>(ch);
            if (b == CtrlZ) return BannerFile::Read;
            if (b == 0) {
                notTextLine = breaks + 1;
                return BannerFile::NotText;
            }
            const LineBreaks::Part part = lineBreaks.Take(b);
            if (part != LineBreaks::BreakTail && breaks == allowed) return BannerFile::TooManyLines;
            if (text.size() == BannerLimit) return BannerFile::TooLarge;
            if (part == LineBreaks::Break && breaks++ == 0 && IsSignatureLine(text)) ++allowed;
            text += ch;
        }
        if (!whole) {
            notTextLine = breaks + 1;
            return BannerFile::NotUtf16;
        }
        if (ends) return BannerFile::Read;
    }
}

// The text's lines in the form the comment is stored in, each with its length in characters. A
// text that is UTF-8 (Utf8Text) is decoded, a leading byte-order mark skipped; any other is code
// page 437 already (DOS banner files). In code page 437 a UTF-8 character that the code page lacks
// or whose code would act as a control becomes "?", and a DOS text is taken byte for byte. In
// UTF-8 every character is kept, a code page 437 one as the character it shows as (its codes 1-31
// as their glyphs), and so are the controls of a UTF-8 text: none acts on a terminal that shows
// the comment. replaced: for each line, whether a "?" took the place of a character in it.
struct BannerLine {
    std::string text;
    size_t chars = 0;
    bool replaced = false;
};
std::vector<BannerLine> FormLines(const std::string& text, CommentForm form) {
    std::u32string chars;
    const bool utf8 = Utf8Text(text, chars);
    if (!utf8) {
        chars.clear();
        for (char b : text) chars += static_cast<char32_t>(static_cast<uint8_t>(b));
    } else if (!chars.empty() && chars[0] == ByteOrderMark) {
        chars.erase(0, 1);
    }
    std::vector<BannerLine> lines;
    for (const std::u32string& row : SplitLines(chars, 0)) {
        BannerLine line;
        line.chars = row.size();
        for (char32_t ch : row) {
            if (form == CommentForm::Utf8) {
                AppendUtf8(line.text, !utf8 || ch < 0x80 ? Cp437ToText(static_cast<uint8_t>(ch)) : ch);
                continue;
            }
            const int code = !utf8 || ch < 0x80 ? static_cast<int>(ch) : TextToCp437(ch);
            line.replaced |= code < 0;
            line.text += code < 0 ? '?' : static_cast<char>(code);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The first count characters of UTF-8 text.
std::string FirstChars(const std::string& text, size_t count) {
    size_t at = 0;
    for (size_t seen = 0; at < text.size(); ++at) {
        if ((text[at] & 0xC0) == 0x80) continue;
        if (seen++ == count) break;
    }
    return text.substr(0, at);
}

}  // namespace

std::string BannerFileName(const std::string& name) { return name == "-" ? "(standard input)" : ExpandName(name); }

BannerFile ReadBannerFile(const std::string& name, Grid& lines, StopCheck stop, CommentForm form) {
    BannerFile result;
    DosFile file;
    // "-" is standard input, as for other Linux tools (./- names a file called "-").
    result.failure = name == "-" ? OpenStandardInput(file) : OpenTextFile(file, BannerFileName(name));
    if (result.failure) {
        result.outcome = BannerFile::OpenFailed;
        return result;
    }
    std::string text;
    result.outcome = ReadBannerText(file, stop, text, result.failure, result.line);
    if (result.outcome != BannerFile::Read) return result;
    file = DosFile{};  // read to its end: a failed close of a file only read is of no interest
    ClearLines(lines);
    const std::vector<BannerLine> textLines = FormLines(text, form);
    // A signature line is dropped, and the numbers in the warnings count the lines of the file. It
    // is known by its bytes, as the read counted the lines by them.
    const size_t first = !textLines.empty() && IsSignatureLine(text.substr(0, text.find_first_of("\r\n"))) ? 1 : 0;
    result.firstLine = static_cast<int>(first) + 1;
    for (size_t i = first; i < textLines.size() && i - first < GridRows; ++i) {
        const int number = static_cast<int>(i) + 1;
        const BannerLine& line = textLines[i];
        if (line.chars > static_cast<size_t>(RowWidth)) result.warnings.push_back({number, "cut to 80 characters"});
        if (line.replaced) result.warnings.push_back({number, "characters code page 437 lacks became '?'"});
        const int row = static_cast<int>(i - first) + 1;
        if (form == CommentForm::Utf8)
            lines[row] = FirstChars(line.text, RowWidth);
        else
            SetRow(lines, row, line.text);
    }
    // Code page 437 rows are the grid's: 80 characters each. UTF-8 rows stay as they are.
    if (form == CommentForm::Cp437)
        for (int row = 1; row <= GridRows; ++row) lines[row] = PadRight(lines[row], RowWidth);
    return result;
}
