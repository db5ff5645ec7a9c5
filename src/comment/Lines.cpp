#include "comment/Lines.h"

#include <algorithm>

#include "comment/Text.h"
#include "terminal/Cp437.h"

namespace {

constexpr char32_t CR = 13, LF = 10;

// A stored comment read once: whether it is UTF-8 (CommentIsUtf8), whether code page 437 has
// every character of it, and its characters behind the signature line: those of a UTF-8 comment,
// else the code page 437 codes as they are.
struct CommentChars {
    bool ours = false;  // it begins with the signature: the program wrote it
    bool utf8 = false;
    bool inCp437 = true;  // a UTF-8 comment: every character has a code page 437 code
    std::u32string chars;

    // AsBytes: its bytes as code page 437 codes, whatever they are.
    enum Reading { AsText, AsBytes };

    explicit CommentChars(std::string_view bytes, Reading reading = AsText) : ours(bytes.starts_with(Signature)) {
        utf8 = reading == AsText && Utf8Text(bytes, chars);
        if (utf8) {
            inCp437 =
                std::all_of(chars.begin(), chars.end(), [](char32_t ch) { return ch < 0x80 || GlyphToCp437(ch) >= 0; });
            if (ours) chars.erase(0, Signature.size());  // ASCII: a character a byte
            return;
        }
        if (ours) bytes.remove_prefix(Signature.size());
        chars.clear();
        chars.reserve(bytes.size());
        for (char b : bytes) chars += static_cast<char32_t>(static_cast<uint8_t>(b));
    }
};

// The characters the editor shows of a stored comment: a UTF-8 comment that code page 437 cannot
// hold whole is read as its bytes, so that no character is ever dropped unseen.
CommentChars EditorChars(std::string_view bytes) {
    CommentChars comment(bytes);
    if (comment.utf8 && !comment.inCp437) comment = CommentChars(bytes, CommentChars::AsBytes);
    return comment;
}

// The characters a printed comment must not carry as they are: C1 controls, and the
// bidirectional embeddings, overrides and isolates, which reorder what follows them on screen.
bool SteersTerminal(char32_t ch) {
    return (ch >= 0x80 && ch < 0xA0) || (ch >= 0x202A && ch <= 0x202E) || (ch >= 0x2066 && ch <= 0x2069);
}

// The number of characters of UTF-8 text: its bytes that do not continue a character.
size_t CharCount(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char b) { return (b & 0xC0) != 0x80; }));
}

}  // namespace

std::vector<std::u32string> SplitLines(std::u32string_view text, size_t width) {
    std::vector<std::u32string> rows(1);
    LineBreaks breaks;
    for (char32_t ch : text) {
        switch (breaks.Take(ch)) {
            case LineBreaks::BreakTail: break;
            case LineBreaks::Break: rows.emplace_back(); break;
            case LineBreaks::Char:
                if (width > 0 && rows.back().size() == width) rows.emplace_back();
                rows.back() += ch;
        }
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

bool Utf8Text(std::string_view bytes, std::u32string& chars) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char ch) { return static_cast<uint8_t>(ch) < 0x80; });
    return !ascii && DecodeUtf8(bytes, chars);
}

void SetRow(Grid& lines, int r, const std::string& text) { lines[r] = text.substr(0, RowWidth); }

void ClearLines(Grid& lines) {
    for (auto& row : lines) row.clear();
}

bool CommentIsUtf8(std::string_view bytes) { return CommentChars(bytes).utf8; }

bool CommentShownAsBytes(std::string_view bytes) {
    const CommentChars comment(bytes);
    return comment.utf8 && !comment.inCp437;
}

bool LoadLines(const StoredComment& stored, Grid& lines) {
    CommentForm loaded = CommentForm::Cp437;
    return LoadLines(stored, lines, loaded);
}

bool LoadLines(const StoredComment& stored, Grid& lines, CommentForm& loaded) {
    loaded = CommentForm::Cp437;
    if (stored.CommentLength > CommentBufferSize) return false;
    ClearLines(lines);
    std::string_view bytes(reinterpret_cast<const char*>(stored.CommentBuffer.data()), stored.CommentLength);
    CommentChars comment = EditorChars(bytes);
    std::u32string& chars = comment.chars;
    // Every character of a UTF-8 comment has its code, which stands in its place.
    if (comment.utf8) {
        loaded = CommentForm::Utf8;
        for (char32_t& ch : chars)
            if (ch >= 0x80) ch = static_cast<char32_t>(GlyphToCp437(ch));
    }
    const std::vector<std::u32string> rows = SplitLines(chars, RowWidth);
    if (rows.size() > GridRows) return false;
    for (size_t r = 0; r < rows.size(); ++r)
        for (char32_t code : rows[r]) lines[r + 1] += static_cast<char>(code);
    for (int row = 1; row <= GridRows; ++row) lines[row] = PadRight(lines[row], RowWidth);
    return true;
}

std::vector<std::string> CommentText(std::string_view bytes) {
    CommentChars comment(bytes);
    const bool utf8 = comment.utf8;
    std::u32string& chars = comment.chars;
    // The codes the editor shows as glyphs: as bytes on a terminal they would act on it. So would
    // C1 controls and the bidirectional controls of UTF-8 text, which have no glyph to stand for.
    for (char32_t& ch : chars) {
        if (utf8 && SteersTerminal(ch))
            ch = U'?';
        else if (ch != CR && ch != LF && (ch < 0x20 || ch == 0x7F || (!utf8 && ch >= 0x80)))
            ch = Cp437Glyph[ch];
    }
    // A row the program wrote full goes on in the next without a line break; split there, so that
    // the text read back gives the same rows.
    std::vector<std::u32string> rows = SplitLines(chars, comment.ours ? RowWidth : 0);
    std::vector<std::string> text;
    for (std::u32string& row : rows) {
        while (!row.empty() && row.back() == U' ') row.pop_back();
        std::string line;
        for (char32_t ch : row) AppendUtf8(line, ch);
        text.push_back(std::move(line));
    }
    while (!text.empty() && text.back().empty()) text.pop_back();
    return text;
}

namespace {

// The comment of trimmed rows, each of width characters when it is full (counted by chars).
StoredComment BuildRows(Grid& lines, size_t (*chars)(std::string_view)) {
    StoredComment stored;
    for (int row = 1; row <= GridRows; ++row) lines[row] = TrimRight(lines[row]);
    int last = GridRows;
    while (last > 0 && lines[last].empty()) --last;
    if (last == 0) return stored;  // a blank grid is the empty comment, without the signature
    auto& buffer = stored.CommentBuffer;
    uint16_t& length = stored.CommentLength;
    std::copy(Signature.begin(), Signature.end(), buffer.begin());
    length = static_cast<uint16_t>(Signature.size());
    for (int row = 1; row <= last; ++row) {
        for (char ch : lines[row]) buffer[length++] = static_cast<uint8_t>(ch);
        if (chars(lines[row]) < RowWidth) {
            buffer[length++] = 13;
            buffer[length++] = 10;
        }
    }
    return stored;
}

size_t ByteCount(std::string_view text) { return text.size(); }

}  // namespace

StoredComment BuildComment(Grid& lines) { return BuildRows(lines, ByteCount); }

StoredComment BuildUtf8Comment(Grid& lines) { return BuildRows(lines, CharCount); }

Grid GridAsUtf8(const Grid& lines) {
    Grid text;
    for (int row = 1; row <= GridRows; ++row)
        for (char code : lines[row]) AppendUtf8(text[row], Cp437ToText(static_cast<uint8_t>(code)));
    return text;
}

bool FindRecordSignature(const StoredComment& comment, size_t& at) {
    // The third and fourth bytes of each record's signature (central header, local header, end
    // record, zip64 end record, zip64 locator, data descriptor).
    constexpr uint8_t Kinds[][2] = {{1, 2}, {3, 4}, {5, 6}, {6, 6}, {6, 7}, {7, 8}};
    const uint8_t* bytes = comment.CommentBuffer.data();
    const size_t length = std::min<size_t>(comment.CommentLength, CommentBufferSize);
    for (size_t i = 0; i + 4 <= length; ++i) {
        if (bytes[i] != 'P' || bytes[i + 1] != 'K') continue;
        for (const auto& kind : Kinds) {
            if (bytes[i + 2] == kind[0] && bytes[i + 3] == kind[1]) {
                at = i;
                return true;
            }
        }
    }
    return false;
}

int RowOfByte(const StoredComment& comment, size_t at, CommentForm form) {
    const uint8_t* bytes = comment.CommentBuffer.data();
    const size_t length = std::min<size_t>(comment.CommentLength, CommentBufferSize);
    if (at < Signature.size()) return 0;
    int row = 1;
    size_t col = 0;  // characters of the row so far
    for (size_t i = Signature.size(); i < length && i <= at; ++i) {
        if (form == CommentForm::Utf8 && (bytes[i] & 0xC0) == 0x80) {
            if (i == at) return row;  // a byte inside the character before it
            continue;
        }
        if (bytes[i] == 13 && i + 1 < length && bytes[i + 1] == 10) {
            if (i + 1 >= at) return row;  // the row's own line break
            ++i;
            ++row;
            col = 0;
            continue;
        }
        if (col == RowWidth) {  // a full row goes on in the next without a line break
            ++row;
            col = 0;
        }
        if (i == at) return row;
        ++col;
    }
    return row;
}

size_t CommentRowCount(std::string_view bytes) { return SplitLines(EditorChars(bytes).chars, RowWidth).size(); }
