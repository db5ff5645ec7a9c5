// The comment as text: which comments are UTF-8, how the printed text looks, and that the printed
// text, read back as a banner file, gives the comment the program wrote.
#include <gtest/gtest.h>

#include <random>

#include "comment/Banner.h"
#include "comment/Lines.h"
#include "comment/Text.h"
#include "console/Console.h"
#include "console/Process.h"
#include "support/TestSupport.h"
#include "terminal/Renderer.h"

namespace {

using Text = std::vector<std::string>;

const std::string Sig(Signature);

// Printing takes every strictly valid UTF-8 comment beyond ASCII as UTF-8; the editor shows one as
// its bytes only when code page 437 lacks one of its characters.
TEST(CommentIsUtf8, StrictlyValidUtf8BeyondAscii) {
    const struct {
        const char* what;
        std::string bytes;
        bool utf8, shownAsBytes;
    } cases[] = {
        {"UTF-8 with an accent", "Caf\xC3\xA9", true, false},
        {"UTF-8 box drawing", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r\n", true, false},
        {"plain ASCII is the same either way", "Cafe", false, false},
        {"code page 437 bytes", "Caf\x82", false, false},
        {"invalid: a lone continuation byte", "a\x80z", false, false},
        {"overlong form", "\xC0\xAF", false, false},
        {"a character code page 437 lacks (the euro sign)", "\xE2\x82\xAC 5", true, true},
        {"an emoji", "\xF0\x9F\x8E\x89", true, true},
        {"the glyph of a control code (the note of 13)", "\xE2\x99\xAA", true, false},
        {"the signature first (a --utf-8 stamp)", Sig + "Caf\xC3\xA9", true, false},
        {"the signature first, then code page 437", Sig + "Caf\x82", false, false},
        {"the empty comment", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommentIsUtf8(c.bytes), c.utf8) << c.what;
        EXPECT_EQ(CommentShownAsBytes(c.bytes), c.shownAsBytes) << c.what;
    }
}

TEST(CommentText, Lines) {
    const std::string full(80, '=');
    const struct {
        const char* what;
        std::string bytes;
        Text text;
    } cases[] = {
        {"the signature hidden", Sig + "Hi\r\n\r\nYo\r\n", {"Hi", "", "Yo"}},
        {"only the signature", Sig, {}},
        {"the empty comment", "", {}},
        {"CR, LF and CR LF end lines", "a\rb\nc\r\nd\n\re", {"a", "b", "c", "d", "", "e"}},
        {"trailing spaces and empty lines go", "a  \r\n  b \r\n \r\n\r\n", {"a", "  b"}},
        {"a full row of ours goes on in the next", Sig + full + "X\r\n", {full, "X"}},
        {"a break after a full row of ours is no empty row", Sig + full + "\r\nX\r\n", {full, "X"}},
        {"another tool's long line in full", std::string(200, 'L') + "\n", {std::string(200, 'L')}},
        {"more than ten lines",
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {"code page 437 as UTF-8", "Caf\x82 \xDA\xC4\xBF", {"Caf\xC3\xA9 \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90"}},
        {"controls as their glyphs, never as controls",
         std::string("\x01\x1b[2J\x07\x7f\t", 8),
         {"\xE2\x98\xBA\xE2\x86\x90[2J\xE2\x80\xA2\xE2\x8C\x82\xE2\x97\x8B"}},
        {"byte 0 shows as a space", std::string("a\0b", 3), {"a b"}},
        {"UTF-8 kept as it is",
         "Caf\xC3\xA9 cr\xC3\xA8me\n\xCE\xB1\xCF\x80",
         {"Caf\xC3\xA9 cr\xC3\xA8me", "\xCE\xB1\xCF\x80"}},
        {"controls in UTF-8 as glyphs", "\xC3\xA9\x1b]0;x\x07", {"\xC3\xA9\xE2\x86\x90]0;x\xE2\x80\xA2"}},
        {"UTF-8 that code page 437 lacks, as it is", "Caf\xC3\xA9 5 \xE2\x82\xAC", {"Caf\xC3\xA9 5 \xE2\x82\xAC"}},
        {"a UTF-8 stamp: the signature hidden, a full row of 80 characters goes on",
         Sig +
             [] {
                 std::string row;
                 for (int i = 0; i < 80; ++i) row += "\xC3\xA9";
                 return row;
             }() +
             "x\r\n",
         {[] {
              std::string row;
              for (int i = 0; i < 80; ++i) row += "\xC3\xA9";
              return row;
          }(),
          "x"}},
        // C1 controls (U+009B is CSI) and the bidirectional controls could steer a terminal.
        {"C1 and bidirectional controls as ?",
         "\xC3\xA9\xC2\x9B"
         "2J \xE2\x80\xAE"
         "evil\xE2\x80\xAC \xE2\x81\xA6x\xE2\x81\xA9",
         {"\xC3\xA9?2J ?evil? ?x?"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CommentText(c.bytes), c.text) << c.what;
}

// The comment the program stores for the rows, as banner mode builds it.
std::string Built(Grid rows, CommentForm form = CommentForm::Cp437) {
    const StoredComment stored = form == CommentForm::Utf8 ? BuildUtf8Comment(rows) : BuildComment(rows);
    return std::string(stored.CommentBuffer.begin(), stored.CommentBuffer.begin() + stored.CommentLength);
}

// The printed text written to a file and read back as a banner file: the comment it gives.
std::string ReadBack(const Text& text, CommentForm form = CommentForm::Cp437) {
    TempDir dir;
    std::string file;
    for (const std::string& line : text) file += line + "\n";
    WriteBytes(dir.File("b.txt"), file);
    Grid lines;
    ReadBannerFile(dir.File("b.txt"), lines, nullptr, form);
    return Built(lines, form);
}

// Every comment the program writes comes back byte for byte, except for the codes the banner
// reader never takes (7-13 and 27: they would end a row or act on a console) and an empty row
// right behind a full one (the editor loses it too). Random grids of every other code, lengths
// up to 80, empty rows and full rows among them.
TEST(CommentText, ReadBackAsABannerGivesTheSameComment) {
    std::mt19937 random(20261225);
    std::vector<uint8_t> codes;
    for (int c = 1; c < 256; ++c)
        if ((c < 7 || c > 13) && c != 27) codes.push_back(static_cast<uint8_t>(c));
    for (int round = 0; round < 400; ++round) {
        Grid rows;
        const int used = static_cast<int>(random() % 11);
        for (int r = 1; r <= GridRows; ++r) {
            if (r > used) break;
            const int kind = static_cast<int>(random() % 4);  // empty, full, short, a few
            const int length = kind == 0 ? 0 : kind == 1 ? RowWidth : static_cast<int>(random() % 81);
            for (int i = 0; i < length; ++i) rows[r] += static_cast<char>(codes[random() % codes.size()]);
            // An empty row right behind a full row is lost on loading: not a comment to compare.
            if (r > 1 && rows[r - 1].size() == RowWidth && TrimRight(rows[r]).empty()) rows[r] = "x";
        }
        const std::string comment = Built(rows);
        // A comment of code page 437 bytes that happen to be valid UTF-8 prints as UTF-8: it
        // comes back only as UTF-8.
        const bool utf8 = CommentIsUtf8(comment);
        ASSERT_EQ(ReadBack(CommentText(comment), utf8 ? CommentForm::Utf8 : CommentForm::Cp437), comment)
            << "round " << round;
        // The same grid stored as UTF-8 comes back whole as UTF-8, every code as its character.
        const std::string asUtf8 = Built(GridAsUtf8(rows), CommentForm::Utf8);
        ASSERT_EQ(ReadBack(CommentText(asUtf8), CommentForm::Utf8), asUtf8) << "round " << round;
    }
}

TEST(CommentText, AUtf8CommentLoadsAsItsCharacters) {
    InitConsole();
    std::string captured;
    CapturedConsole console(captured);
    StoredComment stored;
    const std::string bytes = "Caf\xC3\xA9\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90";
    std::copy(bytes.begin(), bytes.end(), stored.CommentBuffer.begin());
    stored.CommentLength = static_cast<uint16_t>(bytes.size());
    Grid lines;
    CommentForm loaded = CommentForm::Cp437;
    LoadLines(stored, lines, loaded);
    EXPECT_EQ(loaded, CommentForm::Utf8);
    EXPECT_EQ(TrimRight(lines[1]), "Caf\x82");
    EXPECT_EQ(TrimRight(lines[2]), "\xDA\xC4\xBF");
    // Saved in the form it came in: UTF-8 behind the signature.
    EXPECT_EQ(Built(GridAsUtf8(lines), CommentForm::Utf8),
              Sig + "Caf\xC3\xA9\r\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r\n");
    // Code page 437 bytes load as they are.
    const std::string cp437 = Sig + "Caf\x82";
    std::copy(cp437.begin(), cp437.end(), stored.CommentBuffer.begin());
    stored.CommentLength = static_cast<uint16_t>(cp437.size());
    LoadLines(stored, lines, loaded);
    EXPECT_EQ(loaded, CommentForm::Cp437);
    EXPECT_EQ(TrimRight(lines[1]), "Caf\x82");
}

}  // namespace
