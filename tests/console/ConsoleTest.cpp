// The console operations on the console's own 80 x 25 screen, in plain output (no terminal).
#include <gtest/gtest.h>

#include <string>

#include "console/Console.h"

namespace {

// Runs the console operations with plain output captured; returns what was written.
template <typename Operations>
std::string Plain(Operations operations) {
    std::string captured;
    SetConsoleCapture(&captured);
    InitConsole();
    operations();
    FlushConsole();
    SetConsoleCapture(nullptr);
    return captured;
}

TEST(ConsoleNames, ControlsAndBytesOfNoValidCharacterShowAsQuestionMarks) {
    struct NameCase {
        const char* what;
        std::string name, shown;
    };
    const NameCase cases[] = {
        {"ASCII", "plain.zip", "plain.zip"},
        {"UTF-8 shows as itself", "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80.zip", "caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x98\x80.zip"},
        {"no-break space and the last code point", "\xC2\xA0\xF4\x8F\xBF\xBF", "\xC2\xA0\xF4\x8F\xBF\xBF"},
        {"C0 controls and DEL", "a\x1b]0;x\x07\nb\x7f", "a?]0;x??b?"},
        {"a C1 control in UTF-8 is one character", "\xC2\x9B" "2J", "?2J"},
        {"a C1 byte alone", "\x9B" "2J", "?2J"},
        // One "?" for each byte that cannot start or continue a valid character.
        {"overlong '/' in two bytes", "a\xC0\xAF" "b", "a??b"},
        {"overlong '/' in three bytes", "a\xE0\x80\xAF" "b", "a???b"},
        {"overlong '/' in four bytes", "a\xF0\x80\x80\xAF" "b", "a????b"},
        {"overlong NUL", "\xC0\x80", "??"},
        {"overlong ESC cannot pass for one", "\xC0\x9B[2J", "??[2J"},
        {"a surrogate", "a\xED\xA0\x80" "b", "a???b"},
        {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80\x80\x80", "????????"},
        {"a stray continuation byte", "a\x80" "b", "a?b"},
        {"cut short by ASCII", "\xE2\x94" "a", "??a"},
        {"cut short by the next character", "\xC3\xC3\xA9", "?\xC3\xA9"},
        {"cut short by the end", "a\xF0\x9F\x98", "a???"},
        {"bytes that start nothing", "\xFE\xFF", "??"},
    };
    for (const NameCase& c : cases) {
        std::string out = Plain([&] { WriteName(c.name); });
        EXPECT_EQ(out, c.shown) << c.what;
    }
}

}  // namespace
