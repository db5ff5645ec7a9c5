// The comment grid and the comment codec.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int GridRows = 10;
constexpr int RowWidth = 80;

// The line that starts every non-empty comment the program writes.
constexpr std::string_view Signature = "Banner by Varo Quillby's QUORVANE\r\n";
// The signature's text without its line break, as a reader such as "unzip -z" shows it.
constexpr std::string_view SignatureText = Signature.substr(0, Signature.size() - 2);

// How a comment's characters are stored: as code page 437 bytes (the default), or as UTF-8, which
// every Linux reader shows as it is (--utf-8, and a UTF-8 comment the editor loaded).
enum class CommentForm { Cp437, Utf8 };

// Room for the longest comment the program writes: the signature and 10 full rows of characters
// of 4 bytes in UTF-8, each with its line break.
constexpr uint32_t CommentBufferSize =
    static_cast<uint32_t>(Signature.size()) + uint32_t{GridRows} * (RowWidth * 4 + 2);

// A comment grid: rows 1 to 10 (index 0 unused), each at most 80 code page 437 bytes. While the
// editor runs every row is exactly 80 characters, padded with spaces.
using Grid = std::array<std::string, GridRows + 1>;

// An archive's comment as stored: what the read of an archive gives and the write takes, what
// LoadLines turns into rows and BuildComment makes of them. Only the first CommentBufferSize bytes
// are kept; CommentLength is the length the end record holds, which may be more.
struct StoredComment {
    std::array<uint8_t, CommentBufferSize> CommentBuffer{};
    uint16_t CommentLength = 0;
};

// Assigns text to row r of lines, keeping its first 80 characters.
void SetRow(Grid& lines, int r, const std::string& text);
// Clears every row.
void ClearLines(Grid& lines);
// The character at column col (1..80) of row r of lines, as an unsigned byte.
inline uint8_t GridChar(const Grid& lines, int col, int r) { return static_cast<uint8_t>(lines[r][col - 1]); }
inline void SetGridChar(Grid& lines, int col, int r, uint8_t ch) { lines[r][col - 1] = static_cast<char>(ch); }

// The one rule of line breaks, in comments and banner files alike: CR LF, CR alone and LF alone
// each end a line. Fed one character after another, it says what each is.
class LineBreaks {
public:
    enum Part {
        Char,       // a character of the line
        Break,      // a CR or a LF that ends the line
        BreakTail,  // the LF of a CR LF: part of the break before it
    };
    Part Take(char32_t ch) {
        const bool tail = ch == 10 && afterCr_;
        afterCr_ = ch == 13;
        return tail ? BreakTail : ch == 13 || ch == 10 ? Break : Char;
    }

private:
    bool afterCr_ = false;
};
// The lines of text, without their breaks; with a width, a character that meets a full line
// starts the next (the program stores a full row without a line break). Lines after the last
// character are not counted.
std::vector<std::u32string> SplitLines(std::u32string_view text, size_t width);

// Whether bytes are UTF-8 text: strictly valid UTF-8 that holds a character beyond ASCII (an
// ASCII text is the same in every character set). chars then holds its characters.
bool Utf8Text(std::string_view bytes, std::u32string& chars);

// Whether a stored comment is UTF-8 text rather than code page 437, as printing reads it: strictly
// valid UTF-8 that holds a character beyond ASCII, whoever wrote it (as Python's zipfile and zip
// store text today, and --utf-8). Anything else is code page 437, byte for byte.
bool CommentIsUtf8(std::string_view bytes);
// Whether the editor shows a stored comment as its code page 437 bytes although it is UTF-8 text:
// one of its characters has no code in code page 437.
bool CommentShownAsBytes(std::string_view bytes);

// Turns the stored comment into lines, hiding a leading signature line. A UTF-8 comment whose
// every character code page 437 has is loaded as those characters' codes (loaded: Utf8), any
// other as its bytes (Cp437). CR, CR LF and LF alone end a row, and a full row (80 characters)
// goes on in the next. False for a comment that needs more than 10 rows, or is longer than the
// buffer holds (the editor cannot show what it did not keep): TooManyToEdit says so.
bool LoadLines(const StoredComment& stored, Grid& lines, CommentForm& loaded);
bool LoadLines(const StoredComment& stored, Grid& lines);
constexpr std::string_view TooManyToEdit = "Too many lines to edit.";

// The whole stored comment as text to read, one UTF-8 string a line (no line ends): the
// signature line hidden, the rows split as LoadLines splits them (a comment the program did not
// write is split only at its line breaks, every line in full, however many), trailing spaces
// removed and trailing empty lines dropped. A UTF-8 comment (CommentIsUtf8) is printed as its
// characters, except those that could steer a terminal (C1 controls, bidirectional embeddings,
// overrides and isolates), which show as "?"; any other as code page 437 as the editor shows it.
// In both the codes 0-31 and 127 show as their glyphs. Read back as a banner file (in the form
// the comment was stored in), the lines give the same comment.
std::vector<std::string> CommentText(std::string_view bytes);
// Turns lines (trimmed in place) into the comment to store, in code page 437: each row its codes.
StoredComment BuildComment(Grid& lines);
// The same in UTF-8: each row of lines holds UTF-8 text of at most 80 characters (code points),
// and a row of 80 has no line break behind it.
StoredComment BuildUtf8Comment(Grid& lines);
// The grid's rows of codes as UTF-8 text, each code as the character it shows as (Cp437ToText).
Grid GridAsUtf8(const Grid& lines);

// A ZIP record's signature in a comment: "PK" and 01 02, 03 04, 05 06, 06 06, 06 07 or 07 08.
// Readers that search from the end take one in a comment for the archive's own records, and
// then refuse the archive or show another. True when the comment holds one; at: where the first
// one stands.
bool FindRecordSignature(const StoredComment& comment, size_t& at);
constexpr std::string_view HoldsRecordSignature = "Banner holds a ZIP record signature.";
// The row (1..10) of the grid that the comment's byte at `at` stands in, for a comment that
// BuildComment made in form; 0 for the signature line.
int RowOfByte(const StoredComment& comment, size_t at, CommentForm form = CommentForm::Cp437);

// How many rows the stored comment's bytes need in the editor: the rows LoadLines splits them
// into (behind a leading signature line, a full row going on in the next), however many.
size_t CommentRowCount(std::string_view bytes);
