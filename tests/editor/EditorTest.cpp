#include <gtest/gtest.h>

#include "comment/Lines.h"
#include "comment/Text.h"
#include "console/Console.h"
#include "editor/Editor.h"
#include "support/TestSupport.h"
#include "terminal/Renderer.h"

namespace {

using namespace keys;

// A screen row: the text (UTF-8) padded to 80 characters.
std::string Row(const std::string& text) {
    size_t chars = 0;
    for (char ch : text) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return text + std::string(80 - chars, ' ');
}

// An archive with the given comment, edited with the keys.
struct Session {
    TempDir dir;
    std::string archive = dir.File("a.zip");
    int code = 0;

    explicit Session(const std::string& keys, const std::string& comment = "") {
        WriteBytes(archive, StoredArchive({{"a.txt", "data", ""}}, comment));
        code = RunWithKeys({archive}, keys);
    }
    std::string Comment() const { return ArchiveComment(ReadBytes(archive)); }
};

std::string Screen(int row) { return ScreenRowText(row); }

TEST(Editor, StartScreen) {
    Session s("", "Hello\r\nWorld");
    EXPECT_EQ(s.code, ScriptEndedCode);  // waiting for the first key
    EXPECT_EQ(Screen(1),
              " F1 = Help" + std::string(18, ' ') + "Quorvane by Varo Quillby" + std::string(19, ' ') + "Ins Off  ");
    for (int col = 1; col <= 80; ++col) {
        EXPECT_EQ(ScreenCell(col, 1).bg, LightGrey) << col;
        EXPECT_EQ(ScreenCell(col, 12).bg, LightGrey) << col;
    }
    EXPECT_EQ(Screen(2), Row("Hello"));
    EXPECT_EQ(Screen(3), Row("World"));
    EXPECT_EQ(Screen(11), Row(""));
    EXPECT_EQ(ScreenCell(2, 2).fg, White);
    EXPECT_EQ(Screen(12), Row("   Esc = Abort│Arrows move│^Y = Del line│^N = Ins Line│^D = Draw│F10/^S = save"));
    EXPECT_EQ(Screen(13), Row(s.archive));  // the archive's name, the grid as opened
    EXPECT_EQ(Screen(14), Row(""));
    for (int row : {15, 16, 17, 19, 20, 21}) {
        EXPECT_NE(Screen(row), Row("")) << row;
        EXPECT_EQ(ScreenCell(1, row).fg, Yellow) << row;
    }
    EXPECT_EQ(Screen(18), Row(""));
    EXPECT_EQ(Screen(22), Row(""));
    EXPECT_EQ(Screen(25), Row(""));
    // The cursor cell is highlighted while the editor waits.
    EXPECT_EQ(ScreenCell(1, 2).bg, LightGrey);
    EXPECT_EQ(ScreenCell(1, 2).fg, Black);
    EXPECT_EQ(ScreenCell(2, 2).bg, Black);
}

TEST(Editor, ControlBytesInTheCommentShowAsGlyphs) {
    Session s("", std::string("\x1b[2J\x07\x08\x0a", 7).substr(0, 6) + "x");
    EXPECT_EQ(Screen(2).substr(0, std::string("←[2J•◘x").size()), "←[2J•◘x");
}

// A comment Python's zipfile or zip wrote in UTF-8 shows as its characters, and is saved in the
// form it came in: UTF-8 behind the signature, what was typed as the characters it shows as.
TEST(Editor, AUtf8CommentShowsAsItsCharacters) {
    const std::string comment = "Caf\xC3\xA9 \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\n\xC3\xA0 bient\xC3\xB4t\n";
    Session shown("", comment);
    EXPECT_EQ(Screen(2), Row("Café ┌─┐"));
    EXPECT_EQ(Screen(3), Row("à bientôt"));
    EXPECT_EQ(Screen(ScreenRows).find("Shown as bytes"), std::string::npos);
    Session s(keys::End + "\xE2\x99\xA5" + F10, comment);
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(s.Comment(),
              std::string(Signature) +
                  "Caf\xC3\xA9 \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x99\xA5\r\n\xC3\xA0 bient\xC3\xB4t\r\n");
    // A character code page 437 lacks keeps the comment as its bytes: nothing dropped unseen.
    Session euro("", "5 \xE2\x82\xAC");
    EXPECT_EQ(Screen(2), Row("5 Γé¼"));
    // The reason stands on the message row until the first key.
    EXPECT_EQ(Screen(ScreenRows).rfind("Shown as bytes: this UTF-8 comment holds characters code page 437 lacks", 0),
              0u);
    Session keyed(Right, "5 \xE2\x82\xAC");
    EXPECT_EQ(Screen(ScreenRows).find("Shown as bytes"), std::string::npos);
}

struct MoveCase {
    const char* what;
    std::string keys;
    int col, row;
};

TEST(Editor, MovementTable) {
    const MoveCase cases[] = {
        {"start", "", 1, 1},
        {"Right", Right + Right, 3, 1},
        {"Left at column 1", Left, 1, 1},
        {"Up at row 1", Up, 1, 1},
        {"Down", Down + Down, 1, 3},
        {"Down at row 10", PgDn + Down, 1, 10},
        {"Right at column 80", CtrlRight + Right, 80, 1},
        {"Ctrl-Right keeps the row", Down + CtrlRight, 80, 2},
        {"Home", Right + Right + Home, 1, 1},
        {"Ctrl-Left", Right + Right + Down + CtrlLeft, 1, 2},
        {"PgDn keeps the column", Right + PgDn, 2, 10},
        {"PgUp", PgDn + Right + PgUp, 2, 1},
        {"End on text", End, 6, 1},
        {"End on a blank row", Down + Down + Right + End, 1, 3},
        {"End on a full row", Down + End, 80, 2},
        {"text is typed, never a movement key", "\xe2\x95\xa8", 2, 1},  // ╨ is 208, not Down
    };
    for (const auto& c : cases) {
        EditSession session;
        StoredComment comment = AsStored("Hello\r\n" + std::string(80, '#'));
        EXPECT_EQ(EditWithKeys(session, comment, c.keys), ScriptEndedCode) << c.what;
        EXPECT_EQ(session.CursorCol, c.col) << c.what;
        EXPECT_EQ(session.CursorRow, c.row) << c.what;
    }
}

// The tests that look at a session of their own run the editor without the program around it:
// it must show what the program shows, and save what the program saves.
TEST(Editor, ASessionOfItsOwnShowsAndSavesWhatTheProgramDoes) {
    const std::string comment = "Hello\r\n    \xB3\r\nWorld";
    const std::pair<std::string, std::string> scripts[] = {
        // the keys, then those that save from where they leave the editor
        {"", F10},
        {Ins + "ab" + Down + CtrlN + End + keys::Backspace + Del, F10},
        {Down + CtrlD + Right + Right + Down + AltD + Left, Esc + F10},
        {CtrlD + AltP + Right + Down + Enter + Right + AltP + Right, Enter + Esc + F10},
        {CtrlD + Right + Esc + Esc + Pause + "n" + Up, F10},
    };
    for (const auto& [keys, save] : scripts) {
        Session program(keys, comment);
        std::vector<Cell> screen;
        for (int row = 1; row <= ScreenRows; ++row)
            for (int col = 1; col <= ScreenCols; ++col) screen.push_back(ScreenCell(col, row));
        EditSession session;
        session.ArchiveName = program.archive;
        StoredComment stored = AsStored(comment);
        ASSERT_EQ(EditWithKeys(session, stored, keys), program.code) << keys;
        for (int row = 1; row <= ScreenRows; ++row)
            for (int col = 1; col <= ScreenCols; ++col)
                ASSERT_EQ(ScreenCell(col, row), screen[(row - 1) * ScreenCols + col - 1])
                    << keys << " " << col << "," << row;

        Session saved(keys + save, comment);
        ASSERT_EQ(saved.code, 0) << keys;
        stored = AsStored(comment);
        ASSERT_EQ(EditWithKeys(session, stored, keys + save), 0) << keys;
        EXPECT_EQ(std::string(stored.CommentBuffer.begin(), stored.CommentBuffer.begin() + stored.CommentLength),
                  saved.Comment())
            << keys;
    }
}

struct EditCase {
    const char* what;
    std::string comment;
    std::string keys;               // F10 is added
    std::vector<std::string> rows;  // rows 1.. after saving (trimmed), the rest blank
};

TEST(Editor, EditingKeys) {
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "row" + std::to_string(i) + "\r\n";
    std::string full = std::string(79, '-') + "Z";
    // clang-format off
    const EditCase cases[] = {
        {"typing overwrites", "abcdef", "XY", {"XYcdef"}},
        {"insert mode shifts", "abcdef", Ins + "XY", {"XYabcdef"}},
        {"insert loses column 80", full, Ins + "X", {"X" + std::string(79, '-')}},
        {"insert at column 80 replaces", full, Ins + CtrlRight + "X", {std::string(79, '-') + "X"}},
        {"typing at column 80 goes on in the next row", "", CtrlRight + "ab", {std::string(79, ' ') + "a", "b"}},
        {"typing at column 80 of row 10 stays in row 10", "", PgDn + CtrlRight + "ab",
         {"", "", "", "", "", "", "", "", "", "b" + std::string(78, ' ') + "a"}},
        {"127 is typed", "", "\x08", {"\x7f"}},  // ^H that is not the erase character
        {"Backspace", "abc", End + keys::Backspace, {"ab"}},
        {"Backspace at column 1", "abc\r\ndef", Down + keys::Backspace, {"abc", "def"}},
        {"Del", "abc", Del, {"bc"}},
        {"Del at column 80", full, CtrlRight + Del, {std::string(79, '-')}},
        {"Ctrl-N at column 1 inserts a row", "abc\r\ndef", CtrlN, {"", "abc", "def"}},
        {"Ctrl-N splits at the cursor", "abcdef", Right + Right + CtrlN, {"ab", "cdef"}},
        {"Ctrl-N drops row 10", ten, CtrlN, {"", "row1", "row2", "row3", "row4", "row5", "row6", "row7", "row8", "row9"}},
        {"Ctrl-N on row 10 cuts the row", ten, PgDn + Right + Right + CtrlN,
         {"row1", "row2", "row3", "row4", "row5", "row6", "row7", "row8", "row9", "ro"}},
        {"Ctrl-Y on row 1", ten, CtrlY, {"row2", "row3", "row4", "row5", "row6", "row7", "row8", "row9", "row10"}},
        {"Ctrl-Y on row 10", ten, PgDn + CtrlY, {"row1", "row2", "row3", "row4", "row5", "row6", "row7", "row8", "row9"}},
        {"Enter moves only", "abc\r\ndef", Right + Enter + "X", {"abc", "Xef"}},
        {"Enter in insert mode splits", "abcdef", Ins + Right + Right + Enter + "X", {"ab", "Xcdef"}},
        {"Enter in insert mode at column 1", "abc", Ins + Enter + "X", {"", "Xabc"}},
        {"Enter in insert mode on row 10", ten, Ins + PgDn + Right + Enter + "X",
         {"row1", "row2", "row3", "row4", "row5", "row6", "row7", "row8", "row9", "Xr"}},
        {"Tab, Ctrl-J, Ctrl-L, F1 and Alt-X do nothing", "abc", "\t\n\x0c\x1bOP\x1bx", {"abc"}},
        {"an unknown sequence is swallowed", "abc", "\x1b[99;99~Q", {"Qbc"}},
        // Text that arrives as UTF-8 is typed as its code page 437 code, whatever that code.
        {"─ is typed, not F10", "abc", "\xe2\x94\x80X", {"\xC4Xc"}},
        {"é and ░ are typed", "abc", "\xc3\xa9\xe2\x96\x91", {"\x82\xB0" "c"}},
        {"♦ and ☺ are typed, not Ctrl-D", "abc", "\xe2\x99\xa6\xe2\x98\xba", {"\x04\x01" "c"}},
        {"╥ and ╙ are typed, not Ins and Del", "abcd", "\xe2\x95\xa5\xe2\x95\x99X", {"\xD2\xD3Xd"}},
        {"typed text in insert mode shifts", "abc", Ins + "\xe2\x95\x90", {"\xCD" "abc"}},
        {"← and ◙ are dropped, not Esc and Ctrl-J", "abc", "\xe2\x86\x90\xe2\x97\x99X", {"Xbc"}},
        {"a character code page 437 lacks is dropped", "abc", "\xe2\x82\xacX", {"Xbc"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        Session s(c.keys + F10, c.comment);
        ASSERT_EQ(s.code, 0) << c.what;
        std::string expected;
        size_t last = c.rows.size();
        while (last > 0 && TrimRight(c.rows[last - 1]).empty()) --last;
        for (size_t i = 0; i < last; ++i) {
            std::string row = TrimRight(c.rows[i]);
            expected += row + (row.size() < 80 ? "\r\n" : "");
        }
        EXPECT_EQ(s.Comment(), last ? std::string(Signature) + expected : "") << c.what;
    }
}

TEST(Editor, InsertIndicator) {
    Session on(Ins);
    EXPECT_EQ(Screen(1).substr(71, 9), "Ins On   ");
    EXPECT_EQ(ScreenCell(78, 1).bg, LightGrey);
    Session off(Ins + Ins);
    EXPECT_EQ(Screen(1).substr(71, 9), "Ins Off  ");
}

TEST(Editor, F10WritesEvenWithoutAChange) {
    Session s(F10, "plain");
    EXPECT_EQ(s.code, 0);
    EXPECT_EQ(s.Comment(), std::string(Signature) + "plain\r\n");
    // The last screen says so; then, the editor's screen gone, the line on standard output.
    EXPECT_NE(Output.find("Saving current comments to zip...Saved the comment of " + s.archive + ".\n"),
              std::string::npos)
        << Output;
}

// With the editor's screen gone, standard output says what the save did: a comment written, or
// one the archive held already (nothing written); leaving says nothing.
TEST(Editor, TheLineAfterASave) {
    const std::string ours = std::string(Signature) + "plain\r\n";
    enum Said { Saved, Same, Nothing };
    struct SaveCase {
        const char* what;
        std::string comment, keys;
        Said said;
    };
    const SaveCase cases[] = {
        {"saved", "plain", F10, Saved},
        {"saved with Ctrl-S", ours, "X\x13", Saved},
        {"the same comment again", ours, F10, Same},
        {"changed and changed back", ours, "X" + Left + "p" + F10, Same},
        {"left", ours, "X" + Esc + Pause + "y", Nothing},
    };
    for (const SaveCase& c : cases) {
        TempDir dir;
        const std::string archive = dir.File("a.zip");
        const std::string before = StoredArchive({{"a.txt", "data", ""}}, c.comment);
        WriteBytes(archive, before);
        ASSERT_EQ(RunWithKeys({archive}, c.keys), 0) << c.what;
        const std::string saved = "Saved the comment of " + archive + ".\n";
        const std::string same = "The comment of " + archive + " is unchanged.\n";
        EXPECT_EQ(Output.ends_with(saved), c.said == Saved) << c.what;
        EXPECT_EQ(Output.ends_with(same), c.said == Same) << c.what;
        EXPECT_EQ(
            Output.find("Saved the comment") == std::string::npos && Output.find(" is unchanged.") == std::string::npos,
            c.said == Nothing)
            << c.what;
        EXPECT_EQ(ReadBytes(archive) != before, c.said == Saved) << c.what;
    }
}

TEST(Editor, ExitQuestion) {
    const std::string question = "About to Exit without saving.  Are you sure (Y/N)? ";
    {
        Session s("X" + Esc + Pause + "q" + Esc + F10 + "y", "keep");
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(s.Comment(), "keep");  // left without writing
        EXPECT_EQ(Screen(25), Row(""));
    }
    {
        Session s(Esc + Pause + "n" + Pause);
        EXPECT_EQ(s.code, ScriptEndedCode);
        EXPECT_EQ(Screen(25), Row(""));  // N clears the question and editing goes on
    }
    {
        Session s(Esc);
        EXPECT_EQ(Screen(25), Row(question));
    }
    {
        // A paste right behind the answer waits in the terminal's queue and is typed in full.
        std::string paste;
        for (int i = 0; i < 300; ++i) paste += static_cast<char>('a' + i % 26);
        Session s(Esc + Pause + "N" + paste + F10);
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(s.Comment(), std::string(Signature) + paste + "\r\n");  // rows 1-3 full, row 4 of 60
        EXPECT_EQ(BellsRung(), 0);
    }
    {
        // Only Y and N answer: not Alt-2 (whose scan code, 121, is a "y"), not typed text
        // (ÿ, Ý), not Esc.
        Session s(Esc + Pause +
                  "\x1b"
                  "2" +
                  "\xc3\xbf\xc3\x9d" + Esc + Pause);
        EXPECT_EQ(s.code, ScriptEndedCode);
        EXPECT_EQ(Screen(25), Row(question));
    }
    {
        // Keys typed ahead of the question stay in the type-ahead buffer and are handled after N;
        // the question itself reads only the keys that come after it.
        Session s("a" + Esc + "Q" + Pause + "xN" + Pause + F10);
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(s.Comment(), std::string(Signature) + "aQ\r\n");
    }
}

TEST(Editor, TooManyLinesToEdit) {
    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += "x\r\n";
    Session s(F10, eleven);
    EXPECT_EQ(s.code, 2);
    EXPECT_NE(Output.find(",  Too many lines to edit.\n"), std::string::npos) << Output;
    Session big(F10, std::string(3000, '\n') + "hidden");  // longer than the comment buffer
    EXPECT_EQ(big.code, 2);
    EXPECT_EQ(big.Comment(), std::string(3000, '\n') + "hidden");
}

}  // namespace
