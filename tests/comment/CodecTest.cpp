/*
 * Checks the two directions between a stored comment's bytes and the ten-row, 80-column grid:
 * LoadLines splits bytes into padded rows, BuildComment joins rows into bytes again. The tests
 * share one stored comment and one grid, which no fixture resets, so each sets up what it reads.
 * Load goes from bytes to grid, Build from grid to bytes, and passing Comment() to Load makes the
 * round trip.
 */
#include <gtest/gtest.h>

#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Process.h"
#include "support/TestSupport.h"
#include "terminal/Renderer.h"
#include "zip/Archive.h"

namespace {

StoredComment Stored;  // what Load loads, and what BuildComment made
Grid Lines;            // what Load loads it into, and Build builds from

// Starts from a fresh StoredComment so nothing of an earlier, longer comment stays behind. The
// copy checks no bound: bytes must fit CommentBuffer, and their count 16 bits.
void SetComment(const std::string& bytes) {
    Stored = StoredComment{};
    std::copy(bytes.begin(), bytes.end(), Stored.CommentBuffer.begin());
    Stored.CommentLength = static_cast<uint16_t>(bytes.size());
}

// BuildComment also changes Lines, cutting the padding off its rows, so a test refills the grid
// before building again.
void Build() { Stored = BuildComment(Lines); }

// Goes by CommentLength, not by a terminator, since a comment may hold NUL bytes.
std::string Comment() {
    return std::string(Stored.CommentBuffer.begin(), Stored.CommentBuffer.begin() + Stored.CommentLength);
}

// Text must be 80 characters at most: the unsigned subtraction would wrap for more.
std::string Row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// Loads the comment; returns 2, the exit code of the refusal, when the editor cannot hold it, else -1.
int Load(const std::string& bytes) {
    SetComment(bytes);
    return LoadLines(Stored, Lines) ? -1 : 2;
}

TEST(LoadLines, WorkedExamples) {
    ASSERT_EQ(Load(std::string(Signature) + "Hi\r\n\r\nYo"), -1);
    EXPECT_EQ(Lines[1], Row("Hi"));
    EXPECT_EQ(Lines[2], Row(""));
    EXPECT_EQ(Lines[3], Row("Yo"));
    for (int r = 4; r <= 10; ++r) EXPECT_EQ(Lines[r], Row("")) << r;

    // The 81st character wraps to row 2 without any break in the bytes.
    ASSERT_EQ(Load(std::string(81, '*')), -1);
    EXPECT_EQ(Lines[1], std::string(80, '*'));
    EXPECT_EQ(Lines[2], Row("*"));
}

TEST(LoadLines, SignatureRecognisedOnlyWhenExact) {
    ASSERT_EQ(Load(std::string(Signature)), -1);
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(Lines[r], Row(""));

    ASSERT_EQ(Load(std::string(Signature.substr(0, 34))), -1);  // 33 characters and the CR
    EXPECT_EQ(Lines[1], Row(std::string(Signature.substr(0, 33))));

    // One differing byte makes the signature plain text: its 33 characters fill row 1, its CR LF
    // ends that row, and "x" lands in row 2.
    std::string lower(Signature);
    lower[0] = 'b';
    ASSERT_EQ(Load(lower + "x"), -1);
    EXPECT_EQ(Lines[1], Row(lower.substr(0, 33)));
    EXPECT_EQ(Lines[2], Row("x"));
}

TEST(LoadLines, RowRules) {
    struct RowCase {
        const char* what;
        std::string comment;
        std::vector<std::string> rows;  // rows 1.. as expected; the rest blank
    };
    // A row of 80 is already ended by its length, so one break right behind it is taken as part of
    // it and opens no empty row.
    const std::string full(80, 'a');
    const RowCase cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR alone", "a\rb\rc", {"a", "b", "c"}},
        {"LF alone, as Linux writers store it", "first\nsecond\nthird\n", {"first", "second", "third"}},
        {"mixed", "a\r\nb\nc\rd\n\re\r\n\r\nf", {"a", "b", "c", "d", "", "e", "", "f"}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"behind the signature", std::string(Signature) + "x\ny", {"x", "y"}},
        {"CR LF right after a full row: no empty row", full + "\r\nX", {full, "X"}},
        {"LF right after a full row: no empty row", full + "\nX", {full, "X"}},
        {"CR right after a full row: no empty row", full + "\rX", {full, "X"}},
        {"a full row and no break", full + "X", {full, "X"}},
        {"bytes 0, 9 and 26 are stored like letters", std::string("\0\t\x1a", 3), {std::string("\0\t\x1a", 3)}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Load(c.comment), -1) << c.what;
        for (int r = 1; r <= 10; ++r) {
            std::string expected = r <= int(c.rows.size()) ? c.rows[r - 1] : "";
            EXPECT_EQ(Lines[r], Row(expected)) << c.what << ", row " << r;
        }
    }
}

TEST(LoadLines, TooManyRows) {
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "line\r\n";
    EXPECT_EQ(Load(ten), -1);
    EXPECT_EQ(Load(ten + "\r\n\r\n\n"), -1);  // further CR and LF bytes are harmless
    std::string tenLf;
    for (int i = 0; i < 10; ++i) tenLf += "line\n";
    EXPECT_EQ(Load(tenLf + "\n\n"), -1);
    EXPECT_EQ(Load(tenLf + "x"), 2);
    EXPECT_EQ(Load(ten + "x"), 2);              // an eleventh row would get a character
    EXPECT_EQ(Load(std::string(801, 'z')), 2);  // row 10 full, one more character
    EXPECT_EQ(Load(std::string(800, 'z')), -1);
}

TEST(BuildComment, WorkedExample) {
    ClearLines(Lines);
    Lines[1] = Row("Hi");
    Lines[2] = Row("");
    Lines[3] = Row("Yo");
    Lines[4] = std::string(80, '=');
    for (int r = 5; r <= 10; ++r) Lines[r] = Row("");
    Build();
    EXPECT_EQ(Comment(), std::string(Signature) + "Hi\r\n\r\nYo\r\n" + std::string(80, '='));
    // 35 bytes of signature, 4 for "Hi" and its break, 2 for the empty row, 4 for "Yo", 80 for the
    // full row without a break; the blank rows behind it add nothing.
    EXPECT_EQ(Stored.CommentLength, 125);
    EXPECT_EQ(Lines[1], "Hi");  // trimmed in place
    ASSERT_EQ(Load(Comment()), -1);
    EXPECT_EQ(Lines[4], std::string(80, '='));
    EXPECT_EQ(Lines[3], Row("Yo"));
}

// The bytes are 80 '=', CR LF for the empty row, then "End". Loading takes that CR LF as the full
// row's own end, so "End" moves up from row 3 to row 2.
TEST(BuildComment, EmptyRowAfterFullRowIsLostOnReload) {
    ClearLines(Lines);
    Lines[1] = std::string(80, '=');
    Lines[2] = Row("");
    Lines[3] = Row("End");
    Build();
    ASSERT_EQ(Load(Comment()), -1);
    EXPECT_EQ(Lines[2], Row("End"));
}

TEST(BuildComment, Sizes) {
    for (int r = 1; r <= 10; ++r) Lines[r] = Row("");
    Build();
    EXPECT_EQ(Stored.CommentLength, 0);  // blank grid: the empty comment, no signature

    for (int r = 1; r <= 10; ++r) Lines[r] = Row("");
    Lines[10] = Row("last");
    Build();
    // Blank rows in front of the last text keep their breaks, or the text would move up on
    // loading.
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += "\r\n";
    EXPECT_EQ(Comment(), std::string(Signature) + nine + "last\r\n");

    // 79 characters and a break take 81 bytes, one more than a full row: 35 + 10 * 81 = 845.
    for (int r = 1; r <= 10; ++r) Lines[r] = std::string(79, 'w');
    Build();
    EXPECT_EQ(Stored.CommentLength, 845);  // the largest comment
    ASSERT_EQ(Load(Comment()), -1);
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(Lines[r], Row(std::string(79, 'w')));

    for (int r = 1; r <= 10; ++r) Lines[r] = std::string(80, 'f');
    Build();
    EXPECT_EQ(Stored.CommentLength, 35 + 800);  // full rows carry no line break, the last one neither
}

}  // namespace
