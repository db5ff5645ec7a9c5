#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Keys.h"
#include "console/TypeAhead.h"
#include "support/TestSupport.h"
#include "terminal/KeyDecoder.h"
#include "terminal/Renderer.h"

namespace {

using namespace keys;

// Terminal input that is all there at once, handed out as fast as it is asked for.
std::string TypedInput;

size_t ReadTyped(unsigned char* buf, size_t size, int) {
    size_t n = std::min(size, TypedInput.size());
    std::copy_n(TypedInput.begin(), n, buf);
    TypedInput.erase(0, n);
    return n;
}

// The keyboard reads the input while the object lives.
struct Typed : FakeInput {
    explicit Typed(const std::string& input) : FakeInput(ReadTyped) { TypedInput = input; }
};

TEST(TypeAhead, HoldsAtMost254KeysAndLeavesTheRestWaiting) {
    // More keys than the ring holds: the keyboard takes only what fits, the rest stays in the
    // terminal's queue, and everything arrives in order without a beep.
    std::string input;
    for (int i = 0; i < 300; ++i) input += static_cast<char>('a' + i % 26);
    Typed typed(input);
    InitConsole();
    std::string captured;
    CapturedConsole console(captured);
    InitKeyboard();
    EXPECT_TRUE(PollKeyboard());
    EXPECT_EQ(KeysWaiting(), 254);
    EXPECT_EQ(TypedInput.size(), 300u - 254);
    for (char expected : input) EXPECT_EQ(GetKey(), uint8_t(expected));
    EXPECT_FALSE(PollKeyboard());
    EXPECT_EQ(BellsRung(), 0);
    // Past slot 255 the ring goes on at slot 1 in order.
    TypedInput = "abcdefghij";
    EXPECT_TRUE(PollKeyboard());
    for (char expected : std::string("abcdefghij")) EXPECT_EQ(GetKey(), uint8_t(expected));
}

TEST(TypeAhead, AFullRingStillBeepsWhenOneByteMakesTwoKeys) {
    // 253 keys and an Esc still waiting for what follows; the next byte, a CR, makes it the Esc
    // key and then Enter: two keys for the one slot left. The second beeps and is dropped.
    Typed typed(std::string(253, 'k') + "\x1b\r");
    InitConsole();
    std::string captured;
    CapturedConsole console(captured);
    InitKeyboard();
    EXPECT_TRUE(PollKeyboard());
    EXPECT_EQ(KeysWaiting(), 254);
    EXPECT_EQ(BellsRung(), 1);
    for (int i = 0; i < 253; ++i) EXPECT_EQ(GetKey(), 'k');
    EXPECT_EQ(GetKey(), 27);
    EXPECT_FALSE(PollKeyboard());
}

TEST(TypeAhead, TypedTextIsStoredAsItIs) {
    // ─ is typed text 196, F10 the KeyCode 196; each keeps its kind through the ring.
    Typed typed("\xe2\x94\x80" + F10 + "\xe2\x99\xa6" + CtrlD);
    InitConsole();
    InitKeyboard();
    EXPECT_EQ(GetKey(), AsTypedText(196));
    EXPECT_EQ(GetKey(), 196);
    EXPECT_EQ(GetKey(), AsTypedText(4));
    EXPECT_EQ(GetKey(), 4);
}

TEST(TypeAhead, EveryKeyCodeTheProgramActsOn) {
    // Terminal bytes through the decoder and the ring to the KeyCode the program acts on: the
    // number as the PC keyboard gave it (extended keys 128 + their scan code), the name the one
    // the editor and draw mode use.
    struct KeyCase {
        const char* what;
        std::string bytes;
        uint8_t key;
        int number;
    };
    // clang-format off
    const KeyCase cases[] = {
        {"Ctrl-D", CtrlD, KeyCtrlD, 4},         {"Backspace", keys::Backspace, KeyBackspace, 8},
        {"Tab", "\t", KeyTab, 9},                {"Ctrl-Enter", "\n", KeyCtrlEnter, 10},
        {"Enter", Enter, KeyEnter, 13},          {"Ctrl-N", CtrlN, KeyCtrlN, 14},
        {"Ctrl-Y", CtrlY, KeyCtrlY, 25},        {"Ctrl-Backspace", "\b", KeyCtrlBackspace, 127},
        {"Alt-P", AltP, KeyAltP, 153},        {"Alt-S", AltS, KeyAltS, 159},
        {"Alt-D", AltD, KeyAltD, 160},     {"F10", F10, KeyF10, 196},
        {"Home", Home, KeyHome, 199},            {"Up", Up, KeyUp, 200},
        {"PgUp", PgUp, KeyPgUp, 201},            {"Left", Left, KeyLeft, 203},
        {"Right", Right, KeyRight, 205},         {"End", End, KeyEnd, 207},
        {"Down", Down, KeyDown, 208},            {"PgDn", PgDn, KeyPgDn, 209},
        {"Ins", Ins, KeyIns, 210},               {"Del", Del, KeyDel, 211},
        {"Ctrl-Left", CtrlLeft, KeyCtrlLeft, 243}, {"Ctrl-Right", CtrlRight, KeyCtrlRight, 244},
        {"Esc", "\x1b", KeyEsc, 27},
    };
    // clang-format on
    std::string input;
    for (const KeyCase& c : cases) input += c.bytes + "\x0c";  // Ctrl-L redraws: it is no key
    Typed typed(input);
    InitConsole();
    InitKeyboard();
    for (const KeyCase& c : cases) {
        EXPECT_EQ(c.key, c.number) << c.what;
        EXPECT_EQ(GetKey(), c.number) << c.what;
    }
    EXPECT_FALSE(PollKeyboard());
}

// A terminal where only a lone Esc was typed; records the time each read was given.
std::vector<int> AskedTimeouts;

size_t ReadLoneEsc(unsigned char* buf, size_t size, int timeoutMs) {
    AskedTimeouts.push_back(timeoutMs);
    if (AskedTimeouts.size() == 1 && size > 0) {
        buf[0] = 0x1b;
        return 1;
    }
    // A read without a limit would wait for ever on a real terminal: it gets a key, which turns
    // the Esc into Alt-x.
    if (timeoutMs < 0 && size > 0) {
        buf[0] = 'x';
        return 1;
    }
    return 0;
}

TEST(TypeAhead, ALoneEscIsAKeyOnceTheDecodersDelayPasses) {
    // The wait after a lone Esc is the decoder's delay, so Esc answers at once on a terminal.
    AskedTimeouts.clear();
    FakeInput input(ReadLoneEsc);
    InitConsole();
    InitKeyboard();
    EXPECT_EQ(GetKey(), KeyEsc);
    ASSERT_GE(AskedTimeouts.size(), 2u);
    EXPECT_EQ(AskedTimeouts[1], EscDelayMs);
    for (size_t i = 1; i < AskedTimeouts.size(); ++i) EXPECT_GE(AskedTimeouts[i], 0) << "read " << i;
}

}  // namespace
