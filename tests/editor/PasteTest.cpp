// Text the editor cannot type and pastes: characters code page 437 lacks are left out with the
// bell and a count on the message row, a paste types its text and line breaks and nothing else it
// holds acts as a key, what runs past the grid is counted, not typed over row 10; and the 8-bit
// forms of Alt-S, Alt-D and Alt-P, keys in draw mode and characters in the editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comment/Lines.h"
#include "comment/Text.h"
#include "console/Console.h"
#include "draw/Draw.h"
#include "editor/Editor.h"
#include "support/TestSupport.h"

namespace {

using namespace keys;

const std::string Ten = [] {
    std::string rows;
    for (int i = 1; i <= 10; ++i) rows += "row" + std::to_string(i) + "\r\n";
    return rows;
}();

std::string Paste(const std::string& text) { return PasteStart + text + PasteEnd; }

const std::string Euro = "\xe2\x82\xac", Han = "\xe4\xb8\xad", Heart = "\xe2\x99\xa5";
const std::string LeftOut = " characters left out: code page 437 lacks them";
const std::string DidNotFit = " characters of the paste did not fit";

std::string Row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

struct Edited {
    EditSession session;
    int code = 0;
    int bells = 0;
    Edited(const std::string& keys, const std::string& comment = "", int rows = ScreenRows) {
        const ScreenOfRows screen(rows);
        StoredComment stored = AsStored(comment);
        code = EditWithKeys(session, stored, keys);
        bells = BellsRung();
    }
    // Rows 1.. of the grid without their trailing spaces, up to the last that holds anything.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int r = 1; r <= GridRows; ++r) rows.push_back(TrimRight(session.Lines[r]));
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }
};

TEST(Paste, CharactersTheCodePageLacksAreLeftOutAndCounted) {
    struct LeftOutCase {
        const char* what;
        std::string keys;
        std::vector<std::string> rows;
        int bells;
        std::string message;  // on the message row
        int rowsShown = ScreenRows;
    };
    // clang-format off
    const LeftOutCase cases[] = {
        {"one typed", "a" + Euro + "b", {"ab"}, 1, ""},  // the next key takes the message away
        {"one typed, the last key", "a" + Euro, {"a"}, 1, "1" + LeftOut},
        {"typed one by one: the bell for each", Euro + Han, {}, 2, "1" + LeftOut},
        {"in a paste: the bell once, the count of the paste", Paste("a" + Euro + "b" + Han + Euro + "c"), {"abc"}, 1,
         "3" + LeftOut},
        {"a paste's message goes with the next key", Paste(Euro) + Right, {}, 1, ""},
        {"the glyphs that would act as controls too", Paste("\xe2\x86\x90\xe2\x97\x99" + Heart), {"\x03"}, 1,
         "2" + LeftOut},
        {"on the shorter screen, its last row", "a" + Euro, {"a"}, 1, "1" + LeftOut, ShortScreenRows},
    };
    // clang-format on
    for (const LeftOutCase& c : cases) {
        Edited e(c.keys, "", c.rowsShown);
        ASSERT_EQ(e.code, ScriptEndedCode) << c.what;
        EXPECT_EQ(e.Rows(), c.rows) << c.what;
        EXPECT_EQ(e.bells, c.bells) << c.what;
        EXPECT_EQ(ScreenRowText(c.rowsShown), Row(c.message)) << c.what;
    }
}

TEST(Paste, WhatRunsPastTheGridIsCountedNotTypedOverRowTen) {
    struct FitCase {
        const char* what;
        std::string comment, keys;
        std::vector<std::string> rows;
        std::string message;
    };
    const std::string full(80, '#');
    // clang-format off
    const FitCase cases[] = {
        {"into the last cell", Ten, PgDn + CtrlRight + Paste("abc"), {"row1", "row2", "row3", "row4", "row5", "row6",
         "row7", "row8", "row9", "row10" + std::string(74, ' ') + "a"}, "2" + DidNotFit},
        {"line breaks from row 9", "", PgDn + Up + Paste("one\rtwo\rthree"),
         {"", "", "", "", "", "", "", "", "one", "two"}, "5" + DidNotFit},
        {"a line break on row 10 ends what fits", Ten, PgDn + Paste("X\rY"), {"row1", "row2", "row3", "row4",
         "row5", "row6", "row7", "row8", "row9", "Xow10"}, "1" + DidNotFit},
        {"in insert mode row 10 is not cut", Ten, Ins + PgDn + Right + Paste("X\rY"), {"row1", "row2", "row3",
         "row4", "row5", "row6", "row7", "row8", "row9", "rXow10"}, "1" + DidNotFit},
        {"a paste that fits exactly says nothing", "", PgDn + Paste(full), {"", "", "", "", "", "", "", "", "", full},
         ""},
        {"a typed key is no paste: typing goes on at column 1", "", PgDn + CtrlRight + "ab",
         {"", "", "", "", "", "", "", "", "", "b" + std::string(78, ' ') + "a"}, ""},
    };
    // clang-format on
    for (const FitCase& c : cases) {
        Edited e(c.keys, c.comment);
        ASSERT_EQ(e.code, ScriptEndedCode) << c.what;
        EXPECT_EQ(e.Rows(), c.rows) << c.what;
        EXPECT_EQ(ScreenRowText(25), Row(c.message)) << c.what;
    }
    // Both at once: the message row and the row above it.
    Edited both(PgDn + Paste(Euro + "\rabc"), Ten);
    EXPECT_EQ(ScreenRowText(24), Row("1" + LeftOut));
    EXPECT_EQ(ScreenRowText(25), Row("3" + DidNotFit));
    EXPECT_EQ(both.Rows().back(), "row10");
}

// A paste is text: its line breaks (CR, LF, CR LF) are Enter, and nothing else it holds acts as a
// key, in the editor, draw mode, the table or the exit question.
TEST(Paste, NothingPastedActsAsAKey) {
    struct PastedCase {
        const char* what;
        std::string keys;
        std::vector<std::string> rows;
        EditView view;
    };
    const std::string keysInside = "\x04\x19\x13\x0e\t\x7f" + F10 + Up + AltD + F1;
    // clang-format off
    const PastedCase cases[] = {
        {"line breaks of each kind", Paste("a\rb\nc\r\nd"), {"a", "b", "c", "d"}, EditView::Editing},
        {"control keys, F10, arrows, Alt keys, Esc", "keep" + Home + Paste("x" + keysInside + "y\x1b"), {"xyep"},
         EditView::Editing},
        {"a lone Esc in a paste", Paste("x\x1b") + Pause, {"x"}, EditView::Editing},
        {"in draw mode", "keep" + CtrlD + Paste("ab\r\xc3\xa4" + Right + AltP + "\x1b") + Pause, {"keep"},
         EditView::Drawing},
        {"in the table", CtrlD + AltP + Paste("\r" + Right + "\x1b") + Pause, {}, EditView::Table},
        {"at the exit question", "k" + Esc + Paste("yY") + Pause, {"k"}, EditView::Question},
    };
    // clang-format on
    for (const PastedCase& c : cases) {
        Edited e(c.keys);
        ASSERT_EQ(e.code, ScriptEndedCode) << c.what;
        EXPECT_EQ(e.Rows(), c.rows) << c.what;
        EXPECT_EQ(e.session.View, c.view) << c.what;
        EXPECT_EQ(e.session.InsertMode, false) << c.what;
        EXPECT_EQ(e.session.Draw.TableCol, 1) << c.what;  // the table's highlight never moved
    }
}

// Terminals whose Alt sets the eighth bit (xterm's default, seen through tmux or screen) send Alt-S,
// Alt-D and Alt-P as ó, ä and ð (capitals with Shift), or as the bytes F3, E4 and F0 without UTF-8.
TEST(Paste, EightBitAltKeysInDrawModeAndCharactersInTheEditor) {
    struct AltCase {
        const char* what;
        std::string keys;
        std::vector<std::string> rows;
    };
    const std::string ae = "\xc3\xa4", oe = "\xc3\xb3", eth = "\xc3\xb0";
    // clang-format off
    const AltCase cases[] = {
        {"ä is Alt-D in draw mode", CtrlD + ae + Right, {"\xCD\xCD"}},
        {"Ä too", CtrlD + "\xc3\x84" + Right, {"\xCD\xCD"}},
        {"ó is Alt-S", CtrlD + ae + oe + Right, {"\xC4\xC4"}},
        {"Ó too", CtrlD + ae + "\xc3\x93" + Right, {"\xC4\xC4"}},
        {"ð is Alt-P", CtrlD + eth + Right + Enter + Right, {"\x02\x02"}},
        {"Ð too", CtrlD + "\xc3\x90" + Enter + Right, {"\x01\x01"}},
        {"the byte E4 alone, without UTF-8", CtrlD + "\xe4" + Pause + Right, {"\xCD\xCD"}},
        {"the byte E4 with the next key behind it", CtrlD + "\xe4" + Right, {"\xCD\xCD"}},
        {"the byte F0 alone", CtrlD + "\xf0" + Pause + Enter + Right, {"\x01\x01"}},
        {"in the table they do nothing, as Alt-D does there", CtrlD + AltP + ae + oe + Right + Enter + Right,
         {"\x02\x02"}},
        {"in the editor ä and ó are typed", ae + oe, {"\x84\xA2"}},
        {"in the editor ð is a character the code page lacks", "a" + eth + "b", {"ab"}},
        {"in the editor the byte alone is nothing", "a\xe4" + Pause + "b", {"ab"}},
    };
    // clang-format on
    for (const AltCase& c : cases) {
        Edited e(c.keys);
        ASSERT_EQ(e.code, ScriptEndedCode) << c.what;
        EXPECT_EQ(e.Rows(), c.rows) << c.what;
    }
    Edited lacking(eth);
    EXPECT_EQ(ScreenRowText(25), Row("1" + LeftOut));
}

}  // namespace
