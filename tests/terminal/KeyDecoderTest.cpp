#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/KeyDecoder.h"
#include "terminal/PcKeys.h"

namespace {

const std::string E = "\x1b";

// An extended key as the PC keyboard gives it.
std::string Key(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

constexpr int Up = ScanUp, Down = ScanDown, Right = ScanRight, Left = ScanLeft, Home = ScanHome, End = ScanEnd,
              PgUp = ScanPgUp, PgDn = ScanPgDn, Ins = ScanIns, Del = ScanDel, F1 = ScanF1, F2 = ScanF2, F3 = ScanF3,
              F4 = ScanF4, F5 = ScanF5, F6 = ScanF6, F7 = ScanF7, F8 = ScanF8, F9 = ScanF9, F10 = ScanF10,
              CtrlLeft = ScanCtrlLeft, CtrlRight = ScanCtrlRight, AltO = ScanAltO, AltP = 25, AltX = 45;

// Expected keys: the bytes of the PC's plain read (a character, or 0 and a scan code), with typed
// text added by Typed.
struct Reads : KeyReads {
    Reads(const char* bytes) : Reads(std::string(bytes)) {}
    Reads(const std::string& bytes) {
        for (unsigned char byte : bytes) push_back(byte);
    }
    Reads(const KeyReads& keys) : KeyReads(keys) {}
};

// Typed text: the code page 437 codes of characters that arrived as text.
KeyReads Typed(const std::string& cp437) {
    KeyReads keys;
    for (unsigned char code : cp437) keys += static_cast<char16_t>(AsTypedText(code));
    return keys;
}

// Characters that arrived as text and that code page 437 lacks, count of them.
KeyReads Lacking(size_t count = 1) { return KeyReads(count, static_cast<char16_t>(LackingText)); }

// A read with a mark beside it: an Alt key's 8-bit form, Pasted.
KeyReads Marked(const KeyReads& reads, uint16_t mark) {
    KeyReads marked;
    for (char16_t read : reads) marked += static_cast<char16_t>(read | mark);
    return marked;
}

struct Case {
    std::string in;
    Reads out;
};

KeyReads Feed(KeyDecoder& decoder, const std::string& in) {
    KeyReads out;
    for (unsigned char byte : in) decoder.Feed(byte, out);
    return out;
}

// The input with its control bytes readable, for failure messages.
std::string Show(const std::string& bytes) {
    std::string shown;
    for (unsigned char byte : bytes) {
        if (byte == 0x1b)
            shown += "ESC ";
        else if (byte < 0x20 || byte >= 0x7f)
            shown += "<" + std::to_string(byte) + "> ";
        else
            shown += static_cast<char>(byte);
    }
    return shown;
}

// Each input gives its keys at once, with nothing left waiting; all of them sent in one stream
// give all the keys in order, so no sequence eats the start of the next.
void ExpectKeys(const std::vector<Case>& cases) {
    std::string stream;
    KeyReads keys;
    for (const Case& c : cases) {
        KeyDecoder decoder;
        EXPECT_EQ(Feed(decoder, c.in), c.out) << Show(c.in);
        EXPECT_FALSE(decoder.Waiting()) << Show(c.in);
        stream += c.in;
        keys += c.out;
    }
    KeyDecoder decoder;
    EXPECT_EQ(Feed(decoder, stream), keys);
}

TEST(KeyDecoderSequences, Xterm) {
    // Normal cursor mode, as xterm, VTE, Alacritty, kitty and Windows Terminal send it.
    // clang-format off
    ExpectKeys({
        {E + "[A", Key(Up)},        {E + "[B", Key(Down)},      {E + "[C", Key(Right)},
        {E + "[D", Key(Left)},      {E + "[H", Key(Home)},      {E + "[F", Key(End)},
        {E + "[2~", Key(Ins)},      {E + "[3~", Key(Del)},      {E + "[5~", Key(PgUp)},
        {E + "[6~", Key(PgDn)},     {E + "OP", Key(F1)},        {E + "OQ", Key(F2)},
        {E + "OR", Key(F3)},        {E + "OS", Key(F4)},        {E + "[15~", Key(F5)},
        {E + "[17~", Key(F6)},      {E + "[18~", Key(F7)},      {E + "[19~", Key(F8)},
        {E + "[20~", Key(F9)},      {E + "[21~", Key(F10)},
        // Modified keys: Ctrl in any combination makes Left and Right the word keys; other
        // modifiers give the plain key.
        {E + "[1;5D", Key(CtrlLeft)}, {E + "[1;5C", Key(CtrlRight)}, {E + "[1;6D", Key(CtrlLeft)},
        {E + "[1;8C", Key(CtrlRight)}, {E + "[1;2D", Key(Left)},     {E + "[1;3C", Key(Right)},
        {E + "[1;5A", Key(Up)},       {E + "[1;5H", Key(Home)},      {E + "[1;2P", Key(F1)},
        {E + "[3;5~", Key(Del)},      {E + "[21;2~", Key(F10)},
        // Old xterm: the modifier as the only parameter.
        {E + "[5D", Key(CtrlLeft)},   {E + "[5C", Key(CtrlRight)},   {E + "O2P", Key(F1)},
    });
    // clang-format on
}

TEST(KeyDecoderSequences, XtermApplicationCursorMode) {
    // clang-format off
    ExpectKeys({
        {E + "OA", Key(Up)},   {E + "OB", Key(Down)}, {E + "OC", Key(Right)},
        {E + "OD", Key(Left)}, {E + "OH", Key(Home)}, {E + "OF", Key(End)},
        {E + "[1;5D", Key(CtrlLeft)}, {E + "[1;5C", Key(CtrlRight)},
    });
    // clang-format on
}

TEST(KeyDecoderSequences, TmuxAndScreen) {
    // clang-format off
    ExpectKeys({
        {E + "[1~", Key(Home)}, {E + "[4~", Key(End)},   {E + "OA", Key(Up)},
        {E + "[B", Key(Down)},  {E + "OP", Key(F1)},     {E + "OS", Key(F4)},
        {E + "[15~", Key(F5)},  {E + "[21~", Key(F10)},  {E + "[1;5D", Key(CtrlLeft)},
    });
    // clang-format on
}

TEST(KeyDecoderSequences, LinuxConsole) {
    // clang-format off
    ExpectKeys({
        {E + "[[A", Key(F1)},  {E + "[[B", Key(F2)},  {E + "[[C", Key(F3)},   {E + "[[D", Key(F4)},
        {E + "[[E", Key(F5)},  {E + "[17~", Key(F6)}, {E + "[21~", Key(F10)}, {E + "[1~", Key(Home)},
        {E + "[4~", Key(End)}, {E + "[2~", Key(Ins)}, {E + "[6~", Key(PgDn)}, {E + "[D", Key(Left)},
    });
    // clang-format on
}

TEST(KeyDecoderSequences, Rxvt) {
    // clang-format off
    ExpectKeys({
        {E + "[7~", Key(Home)},      {E + "[8~", Key(End)},      {E + "[11~", Key(F1)},
        {E + "[12~", Key(F2)},       {E + "[13~", Key(F3)},      {E + "[14~", Key(F4)},
        {E + "[21~", Key(F10)},      {E + "[A", Key(Up)},
        // Shift arrows, Ctrl arrows.
        {E + "[a", Key(Up)},         {E + "[b", Key(Down)},      {E + "[c", Key(Right)},
        {E + "[d", Key(Left)},       {E + "Oa", Key(Up)},        {E + "Ob", Key(Down)},
        {E + "Oc", Key(CtrlRight)},  {E + "Od", Key(CtrlLeft)},
        // Ctrl '^', Shift '$', both '@' on the ~ keys give the plain key.
        {E + "[7^", Key(Home)},      {E + "[8^", Key(End)},      {E + "[5^", Key(PgUp)},
        {E + "[3$", Key(Del)},       {E + "[2@", Key(Ins)},      {E + "[11^", Key(F1)},
    });
    // clang-format on
}

// The bytes real terminals send for the keys of the editor and draw mode, with the editor's
// modes (normal cursor keys, keypad transmit mode off, erase character 127), captured from each
// terminal's own X key events: xterm 379, rxvt-unicode 9.30, st 0.9, VTE 0.70 (lxterminal); the
// Linux console's from its default keymap. A key a terminal keeps for itself (Shift-PgUp scrolls
// back, Shift-Insert pastes, ...) sends nothing and is not listed.
struct TerminalKey {
    const char* key;
    std::string bytes;
    Reads out;
    bool afterDelay = false;  // the key is known only once the lone-Esc delay has passed
};

// Each key as typed, a pause after it; the keys that do not wait also back to back in one stream.
// The keys come in parts: what several terminals share, then what is a terminal's own.
void ExpectTerminal(std::initializer_list<std::vector<TerminalKey>> parts) {
    std::string stream;
    KeyReads all;
    for (const std::vector<TerminalKey>& part : parts) {
        for (const TerminalKey& k : part) {
            KeyDecoder decoder;
            KeyReads out = Feed(decoder, k.bytes);
            EXPECT_EQ(out, k.afterDelay ? Reads("") : k.out) << k.key << ": " << Show(k.bytes);
            EXPECT_EQ(decoder.Waiting(), k.afterDelay) << k.key;
            decoder.Elapsed(EscDelayMs, out);
            EXPECT_EQ(out, k.out) << k.key << ": " << Show(k.bytes);
            if (!k.afterDelay) {
                stream += k.bytes;
                all += k.out;
            }
        }
    }
    KeyDecoder decoder;
    EXPECT_EQ(Feed(decoder, stream), all);
}

// What every terminal here sends alike for the keys that are plain characters.
std::vector<TerminalKey> ControlKeys() {
    return {
        {"Enter", "\r", "\r"},      {"Ctrl-Enter", "\r", "\r"},  // no terminal here tells Ctrl-Enter from Enter
        {"Tab", "\t", "\t"},        {"Backspace", "\x7f", "\b"}, {"Ctrl-Backspace", "\b", "\x7f"},
        {"Esc", E, "\x1b", true},   {"Ctrl-D", "\x04", "\x04"},  {"Ctrl-N", "\x0e", "\x0e"},
        {"Ctrl-Y", "\x19", "\x19"}, {"Ctrl-S", "\x13", "\x13"},
    };
}

// Alt sent as an ESC prefix: xterm with metaSendsEscape, urxvt, st, VTE, the Linux console.
std::vector<TerminalKey> EscPrefixAltKeys() {
    return {
        {"Alt-S", E + "s", Key(31)},
        {"Alt-D", E + "d", Key(32)},
        {"Alt-P", E + "p", Key(25)},
        {"Alt-Shift-S", E + "S", Key(31)},
        {"Alt-Shift-P", E + "P", Key(25), true},  // ESC P could start a DCS string: it waits
    };
}

// xterm, VTE and st agree on these.
std::vector<TerminalKey> XtermCursorKeys() {
    return {
        {"Up", E + "[A", Key(Up)},
        {"Down", E + "[B", Key(Down)},
        {"Left", E + "[D", Key(Left)},
        {"Right", E + "[C", Key(Right)},
        {"PgUp", E + "[5~", Key(PgUp)},
        {"PgDn", E + "[6~", Key(PgDn)},
        {"F10", E + "[21~", Key(F10)},
        {"Shift-F10", E + "[21;2~", Key(F10)},
        {"Ctrl-F10", E + "[21;5~", Key(F10)},
        {"Ctrl-Left", E + "[1;5D", Key(CtrlLeft)},
        {"Ctrl-Right", E + "[1;5C", Key(CtrlRight)},
        {"Ctrl-Shift-Left", E + "[1;6D", Key(CtrlLeft)},
        {"Ctrl-Shift-Right", E + "[1;6C", Key(CtrlRight)},
        {"Shift-Up", E + "[1;2A", Key(Up)},
        {"Shift-Down", E + "[1;2B", Key(Down)},
        {"Shift-Left", E + "[1;2D", Key(Left)},
        {"Shift-Right", E + "[1;2C", Key(Right)},
        {"Ctrl-Up", E + "[1;5A", Key(Up)},
        {"Ctrl-Down", E + "[1;5B", Key(Down)},
        {"Alt-Left", E + "[1;3D", Key(Left)},
        {"Alt-Right", E + "[1;3C", Key(Right)},
    };
}

// xterm's own.
std::vector<TerminalKey> XtermKeys() {
    return {
        {"Home", E + "[H", Key(Home)},          {"End", E + "[F", Key(End)},
        {"Ins", E + "[2~", Key(Ins)},           {"Del", E + "[3~", Key(Del)},
        {"Shift-Home", E + "[1;2H", Key(Home)}, {"Shift-End", E + "[1;2F", Key(End)},
        {"Shift-Del", E + "[3;2~", Key(Del)},   {"Ctrl-Home", E + "[1;5H", Key(Home)},
        {"Ctrl-End", E + "[1;5F", Key(End)},    {"Ctrl-PgUp", E + "[5;5~", Key(PgUp)},
        {"Ctrl-PgDn", E + "[6;5~", Key(PgDn)},  {"Ctrl-Ins", E + "[2;5~", Key(Ins)},
        {"Ctrl-Del", E + "[3;5~", Key(Del)},
    };
}

TEST(KeyDecoderTerminals, XtermDefault) {
    // xterm's defaults (metaSendsEscape off, eightBitInput on) send Alt and a key as that key's
    // code with the top bit set, which arrives as UTF-8: Alt-S is "ó", Alt-D "ä", Alt-P "ð". They
    // stay text, typed or lacking, with the Alt key's mark beside it: draw mode takes them for the
    // Alt keys, the editor for the characters. Without UTF-8 the byte itself comes (F3, E4, F0), and
    // is the mark alone once the next byte or the delay says it begins no character.
    ExpectTerminal({XtermCursorKeys(),
                    ControlKeys(),
                    XtermKeys(),
                    {
                        {"Alt-S", "\xC3\xB3", Marked(Typed("\xA2"), AltMarkS)},        // ó
                        {"Alt-D", "\xC3\xA4", Marked(Typed("\x84"), AltMarkD)},        // ä
                        {"Alt-P", "\xC3\xB0", Marked(Lacking(), AltMarkP)},            // ð
                        {"Alt-Shift-S", "\xC3\x93", Marked(Lacking(), AltMarkS)},      // Ó
                        {"Alt-Shift-D", "\xC3\x84", Marked(Typed("\x8E"), AltMarkD)},  // Ä
                        {"Alt-Shift-P", "\xC3\x90", Marked(Lacking(), AltMarkP)},      // Ð
                        {"Alt-A", "\xC3\xA1", Typed("\xA0")},                          // á: no key of draw mode
                        {"Alt-S without UTF-8", "\xF3", Reads(KeyReads(1, AltMarkS)), true},
                        {"Alt-D without UTF-8", "\xE4", Reads(KeyReads(1, AltMarkD)), true},
                        {"Alt-P without UTF-8", "\xF0", Reads(KeyReads(1, AltMarkP)), true},
                    }});
    // The byte without UTF-8 followed at once by another key.
    KeyDecoder decoder;
    EXPECT_EQ(Feed(decoder, "\xE4" + E + "[C"), KeyReads(1, AltMarkD) + Reads(Key(Right)));
    EXPECT_EQ(Feed(decoder, "\xF3x"), KeyReads(1, AltMarkS) + Reads("x"));
}

TEST(KeyDecoderTerminals, XtermMetaSendsEscape) {
    ExpectTerminal({XtermCursorKeys(), ControlKeys(), XtermKeys(), EscPrefixAltKeys()});
}

TEST(KeyDecoderTerminals, Vte) {
    // As xterm with metaSendsEscape, but for the keys lxterminal keeps for itself: Shift-Home,
    // Shift-End, Ctrl-PgUp, Ctrl-PgDn, Ctrl-Insert (and F10 until its menu key is turned off).
    ExpectTerminal({XtermCursorKeys(),
                    ControlKeys(),
                    EscPrefixAltKeys(),
                    {
                        {"Home", E + "[H", Key(Home)},
                        {"End", E + "[F", Key(End)},
                        {"Ins", E + "[2~", Key(Ins)},
                        {"Del", E + "[3~", Key(Del)},
                        {"Shift-Del", E + "[3;2~", Key(Del)},
                        {"Ctrl-Home", E + "[1;5H", Key(Home)},
                        {"Ctrl-End", E + "[1;5F", Key(End)},
                        {"Ctrl-Del", E + "[3;5~", Key(Del)},
                    }});
}

TEST(KeyDecoderTerminals, St) {
    // st outside keypad transmit mode: Insert and Delete, and some keys with Shift or Ctrl, as
    // sequences of their own.
    ExpectTerminal({XtermCursorKeys(),
                    ControlKeys(),
                    EscPrefixAltKeys(),
                    {
                        {"Home", E + "[H", Key(Home)},
                        {"End", E + "[4~", Key(End)},
                        {"Ins", E + "[4h", Key(Ins)},
                        {"Del", E + "[P", Key(Del)},
                        {"Shift-Home", E + "[2J", Key(Home)},
                        {"Shift-End", E + "[K", Key(End)},
                        {"Shift-PgUp", E + "[5;2~", Key(PgUp)},
                        {"Shift-PgDn", E + "[6;2~", Key(PgDn)},
                        {"Shift-Del", E + "[2K", Key(Del)},
                        {"Ctrl-Home", E + "[H", Key(Home)},
                        {"Ctrl-End", E + "[J", Key(End)},
                        {"Ctrl-PgUp", E + "[5;5~", Key(PgUp)},
                        {"Ctrl-PgDn", E + "[6;5~", Key(PgDn)},
                        {"Ctrl-Ins", E + "[L", Key(Ins)},
                        {"Ctrl-Del", E + "[M", Key(Del)},
                    }});
}

TEST(KeyDecoderTerminals, Urxvt) {
    // With the scroll-back search extension off: Debian's default takes Alt-S for itself.
    ExpectTerminal({ControlKeys(),
                    EscPrefixAltKeys(),
                    {
                        {"Up", E + "[A", Key(Up)},
                        {"Down", E + "[B", Key(Down)},
                        {"Left", E + "[D", Key(Left)},
                        {"Right", E + "[C", Key(Right)},
                        {"Home", E + "[7~", Key(Home)},
                        {"End", E + "[8~", Key(End)},
                        {"PgUp", E + "[5~", Key(PgUp)},
                        {"PgDn", E + "[6~", Key(PgDn)},
                        {"Ins", E + "[2~", Key(Ins)},
                        {"Del", E + "[3~", Key(Del)},
                        {"F10", E + "[21~", Key(F10)},
                        {"Ctrl-Left", E + "Od", Key(CtrlLeft)},
                        {"Ctrl-Right", E + "Oc", Key(CtrlRight)},
                        {"Ctrl-Shift-Left", E + "[d", Key(Left)},  // urxvt sends Shift alone
                        {"Ctrl-Shift-Right", E + "[c", Key(Right)},
                        {"Shift-Up", E + "[a", Key(Up)},
                        {"Shift-Down", E + "[b", Key(Down)},
                        {"Shift-Left", E + "[d", Key(Left)},
                        {"Shift-Right", E + "[c", Key(Right)},
                        {"Shift-Home", E + "[7$", Key(Home)},
                        {"Shift-End", E + "[8$", Key(End)},
                        {"Shift-Del", E + "[3$", Key(Del)},
                        // F20, which the Linux console sends for Shift-F8: it stays no key, so
                        // that Shift-F8 there cannot save.
                        {"Shift-F10", E + "[34~", ""},
                        {"Ctrl-Up", E + "Oa", Key(Up)},
                        {"Ctrl-Down", E + "Ob", Key(Down)},
                        {"Ctrl-Home", E + "[7^", Key(Home)},
                        {"Ctrl-End", E + "[8^", Key(End)},
                        {"Ctrl-PgUp", E + "[5^", Key(PgUp)},
                        {"Ctrl-PgDn", E + "[6^", Key(PgDn)},
                        {"Ctrl-Ins", E + "[2^", Key(Ins)},
                        {"Ctrl-Del", E + "[3^", Key(Del)},
                        {"Ctrl-F10", E + "[21^", Key(F10)},
                    }});
}

TEST(KeyDecoderTerminals, LinuxConsole) {
    // The default keymap gives Ctrl and Shift no sequences of their own on the cursor keys (Ctrl-Left
    // is Left), nor Shift-F10 and Ctrl-F10 any; Alt sends the ESC prefix.
    ExpectTerminal({ControlKeys(),
                    EscPrefixAltKeys(),
                    {
                        {"Up", E + "[A", Key(Up)},
                        {"Down", E + "[B", Key(Down)},
                        {"Left", E + "[D", Key(Left)},
                        {"Right", E + "[C", Key(Right)},
                        {"Ctrl-Left", E + "[D", Key(Left)},
                        {"Ctrl-Right", E + "[C", Key(Right)},
                        {"Home", E + "[1~", Key(Home)},
                        {"End", E + "[4~", Key(End)},
                        {"PgUp", E + "[5~", Key(PgUp)},
                        {"PgDn", E + "[6~", Key(PgDn)},
                        {"Ins", E + "[2~", Key(Ins)},
                        {"Del", E + "[3~", Key(Del)},
                        {"F10", E + "[21~", Key(F10)},
                    }});
}

TEST(KeyDecoderSequences, UnknownOnesAreSwallowedWhole) {
    // clang-format off
    ExpectKeys({
        {E + "[99~x", "x"},          // no such key
        {E + "[23~x", "x"},          // F11: the PC keyboard of old had none
        {E + "[<0;12;5Mx", "x"},     // a mouse report
        {E + "[?1;2cx", "x"},        // a terminal's answer to a query
        {E + "[1 qx", "x"},          // with an intermediate byte
        {E + "[Ix", "x"},            // focus in
        {E + "[1;5Ex", "x"},         // keypad 5 with Ctrl
        {E + "[1;99Dx", "x"},        // no such modifier
        {E + "[9$x", "x"},           // rxvt's Shift on no key
        {E + "Oxq", "q"},            // an unknown ESC O sequence
        {E + "[[Zq", "q"},           // an unknown Linux console sequence
        // A byte that cannot belong to a sequence ends it and is a key of its own.
        {E + "[1\r", "\r"},
        {E + "[1;5" + E + "[A", Key(Up)},
        {E + "[[\t", "\t"},
    });
    // clang-format on
}

TEST(KeyDecoderSequences, OverlongSequenceIsDroppedWithoutGrowing) {
    KeyDecoder decoder;
    EXPECT_EQ(Feed(decoder, E + "[1;" + std::string(10000, '5')), Reads(""));
    EXPECT_LE(decoder.pending.size(), 64u);
    EXPECT_EQ(Feed(decoder, "Dx"), Reads("x"));
    // Cut short, its tail must not pass for a key (here Ctrl-Left).
    EXPECT_EQ(Feed(decoder, E + "[1;" + std::string(40, '0') + "5Dy"), Reads("y"));
    EXPECT_FALSE(decoder.Waiting());
}

TEST(KeyDecoderSequences, SplitDeliveryCompletesWithoutTimeout) {
    // clang-format off
    const Case cases[] = {
        {E + "[1;5D", Key(CtrlLeft)}, {E + "[21~", Key(F10)}, {E + "OP", Key(F1)},
        {E + "[[E", Key(F5)},        {E + "[7^", Key(Home)}, {"\xE2\x94\x80", Typed("\xC4")},  // U+2500 ─
    };
    // clang-format on
    KeyDecoder decoder;  // one decoder throughout: each key leaves it ready for the next
    for (const Case& c : cases) {
        KeyReads out;
        for (size_t i = 0; i + 1 < c.in.size(); ++i) {
            decoder.Feed(static_cast<uint8_t>(c.in[i]), out);
            EXPECT_EQ(out, Reads("")) << Show(c.in) << " after byte " << i;
            EXPECT_TRUE(decoder.Waiting()) << Show(c.in) << " after byte " << i;
        }
        decoder.Feed(static_cast<uint8_t>(c.in.back()), out);
        EXPECT_EQ(out, c.out) << Show(c.in);
        EXPECT_FALSE(decoder.Waiting()) << Show(c.in);
    }
}

TEST(KeyDecoderSequences, TimeoutResolvesEveryUnfinishedSequence) {
    const std::string sequences[] = {E + "[21;2~",
                                     E + "[[E",
                                     E + "O2P",
                                     E + "[<0;12;5M",
                                     "\xF0\x9F\x98\x80",  // U+1F600, an emoji
                                     E + "]11;rgb:0000/0000/0000\x07",
                                     E + "P1$r0m" + E + "\\"};
    for (const std::string& seq : sequences) {
        for (size_t length = 1; length < seq.size(); ++length) {
            std::string prefix = seq.substr(0, length);
            KeyDecoder decoder;
            KeyReads out = Feed(decoder, prefix);
            EXPECT_TRUE(decoder.Waiting()) << Show(prefix);
            decoder.Elapsed(EscDelayMs, out);
            EXPECT_FALSE(decoder.Waiting()) << Show(prefix);
            out += Feed(decoder, "x");
            Reads expected = prefix == E         ? "\x1bx"
                             : prefix == E + "O" ? Key(AltO) + "x"
                             : prefix == E + "P" ? Key(AltP) + "x"  // Alt-Shift-P
                             // The emoji's first byte alone is what a terminal without UTF-8 sends for Alt-P.
                             : prefix == "\xF0" ? Reads(KeyReads(1, AltMarkP) + u"x")
                                                : "x";
            EXPECT_EQ(out, expected) << Show(prefix);
        }
    }
}

// A terminal's answers to its queries, as they come unasked when the query came from another
// program, or when typed in by hand: every kind of string, ended either way, with the key after it.
TEST(KeyDecoderStrings, DroppedWholeWithTheKeyAfter) {
    const std::string strings[] = {
        E + "]11;rgb:0000/0000/0000",  // OSC: the background colour
        E + "]0;a title with [A, \r\t\x7f, \xC3\xA9 and \x04 in it",
        E + "]",                              // OSC with nothing in it
        E + "P1$r0m",                         // DCS: a setting's value
        E + "P>|XTerm(379)",                  // DCS: the terminal's name
        E + "_Gi=31;OK",                      // APC: a graphics answer
        E + "^private message",               // PM
        E + "Xstart of string \xE2\x94\x80",  // SOS
    };
    std::vector<Case> cases;
    for (const std::string& string : strings) {
        cases.push_back({string + "\x07" + "x", "x"});
        cases.push_back({string + E + "\\" + "x", "x"});
        cases.push_back({string + "\x07" + E + "[A", Key(Up)});
        cases.push_back({string + E + "\\" + E + "[21~", Key(F10)});
        cases.push_back({string + "\x07" + E + "s", Key(31)});
        cases.push_back({string + "\x07" + "\xC3\xA9", Typed("\x82")});
    }
    ExpectKeys(cases);
}

TEST(KeyDecoderStrings, AnEscInAStringEndsIt) {
    // clang-format off
    ExpectKeys({
        {E + "]11;rgb" + E + "[A", Key(Up)},      // a string cut short: the sequence after it counts
        {E + "P1$r" + E + "s", Key(31)},          // and so does an Alt key
        {E + "]0;a" + E + "]0;b\x07" + "x", "x"},  // a string right after another
        {E + "P" + E + "\\x", "x"},               // empty, ended at once
        {E + "_a" + E + E + "[B", "\x1b" + Key(Down)},  // ESC ESC: the Esc key, as without the string
    });
    // clang-format on
}

TEST(KeyDecoderStrings, CutAtTheLimit) {
    const std::string body(MaxStringBytes, 'a');
    struct LimitCase {
        const char* what;
        std::string in;
        Reads out;
    };
    const LimitCase cases[] = {
        {"a full string, ended by BEL", E + "]" + body + "\x07" + "x", "x"},
        {"a full string, ended by ESC \\", E + "P" + body + E + "\\" + "x", "x"},
        {"the byte past the limit is read anew", E + "]" + body + "xy", "xy"},
        {"a key past the limit", E + "_" + body + E + "[A", Key(Up)},
        {"endless", E + "X" + body + body + "b", Reads(body + "b")},
    };
    for (const LimitCase& c : cases) {
        KeyDecoder decoder;
        KeyReads out;
        for (unsigned char byte : c.in) {
            decoder.Feed(byte, out);
            ASSERT_LE(decoder.pending.size(), 3u) << c.what;  // nothing of the string is kept
        }
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_FALSE(decoder.Waiting()) << c.what;
    }
}

TEST(KeyDecoderEsc, LoneEscVersusAlt) {
    struct EscCase {
        std::string in;
        Reads beforeTimeout, afterTimeout;
    };
    const EscCase cases[] = {
        {E, "", "\x1b"},
        {E + "s", Key(31), Key(31)},
        {E + "S", Key(31), Key(31)},
        {E + "q", Key(16), Key(16)},
        {E + "L", Key(38), Key(38)},
        {E + "m", Key(50), Key(50)},
        {E + "1", Key(120), Key(120)},
        {E + "0", Key(129), Key(129)},
        {E + "O", "", Key(AltO)},  // could start ESC O A: waits
        {E + "o", Key(AltO), Key(AltO)},
        {E + "OA", Key(Up), Key(Up)},
        {E + "[", "", ""},
        // ESC and what could start a terminal string: Alt-Shift-P and Alt-Shift-X once the delay
        // has passed; Alt-], Alt-_ and Alt-^, which the PC gives no Alt code, dropped.
        {E + "P", "", Key(AltP)},
        {E + "X", "", Key(AltX)},
        {E + "]", "", ""},
        {E + "_", "", ""},
        {E + "^", "", ""},
        {E + "p", Key(AltP), Key(AltP)},
        {E + "x", Key(AltX), Key(AltX)},
        {E + E, "\x1b", "\x1b\x1b"},
        {E + E + "s", "\x1b" + Key(31), "\x1b" + Key(31)},
        {E + ";x", "x", "x"},  // Alt and a key with no Alt code: swallowed
        {E + "\r", "\x1b\r", "\x1b\r"},
        {E + "O\r", Key(AltO) + "\r", Key(AltO) + "\r"},
        {E + "[\r", "\r", "\r"},
    };
    for (const EscCase& c : cases) {
        KeyDecoder decoder;
        KeyReads out = Feed(decoder, c.in);
        EXPECT_EQ(out, c.beforeTimeout) << Show(c.in);
        decoder.Elapsed(EscDelayMs, out);
        EXPECT_EQ(out, c.afterTimeout) << Show(c.in);
        EXPECT_FALSE(decoder.Waiting()) << Show(c.in);
    }
}

// The lone-Esc delay, pinned on both sides: bytes and the milliseconds that pass between them.
TEST(KeyDecoderEsc, DelayIsPinnedAtEscDelayMs) {
    static_assert(EscDelayMs == 40);
    struct Step {
        std::string bytes;  // fed, when not empty
        int ms = 0;         // then this much time passes
    };
    struct DelayCase {
        const char* what;
        std::vector<Step> steps;
        Reads out;
        int waitMs;  // what the decoder asks a reader to wait afterwards
    };
    const int d = EscDelayMs;
    const DelayCase cases[] = {
        {"Esc, just before the delay", {{E, d - 1}}, "", 1},
        {"Esc, at the delay", {{E, d}}, "\x1b", -1},
        {"Esc, long after", {{E, 100000}}, "\x1b", -1},
        {"the waits add up", {{E, d / 2}, {"", d - d / 2 - 1}}, "", 1},
        {"the waits add up to the delay", {{E, d / 2}, {"", d - d / 2}}, "\x1b", -1},
        {"nothing waited yet", {{E, 0}}, "", d},
        {"a sequence finished just in time", {{E, d - 1}, {"[A"}}, Key(Up), -1},
        {"each byte starts the delay anew", {{E, d - 1}, {"[", d - 1}, {"1;5", d - 1}, {"D"}}, Key(CtrlLeft), -1},
        {"ESC [ dropped at the delay", {{E + "[", d}, {"x"}}, "x", -1},
        {"ESC O waits, then is Alt-O", {{E + "O", d - 1}}, "", 1},
        {"ESC O at the delay", {{E + "O", d}}, Key(AltO), -1},
        {"Alt-Shift-P waits", {{E + "P", d - 1}}, "", 1},
        {"Alt-Shift-P, then a pause, then a key", {{E + "P", d}, {"a"}}, Key(AltP) + "a", -1},
        {"ESC P and a byte within the delay start a string; a pause ends it",
         {{E + "P", d - 1}, {"a", d - 1}, {"b", d}, {"c"}},
         "c",
         -1},
        {"a string waits its delay anew after each byte", {{E + "]1", d - 1}, {"1;", d - 1}}, "", 1},
        {"a string cut by a pause just after an ESC", {{E + "]11;" + E, d}, {"\\"}}, "\\", -1},
        {"unfinished UTF-8 dropped at the delay", {{"\xC3", d}, {"a"}}, "a", -1},
        {"time with nothing pending does nothing", {{"", 100000}, {"a"}}, "a", -1},
        {"the next Esc waits its own delay", {{E, d}, {E, d - 1}}, "\x1b", 1},
    };
    for (const DelayCase& c : cases) {
        KeyDecoder decoder;
        KeyReads out;
        for (const Step& step : c.steps) {
            out += Feed(decoder, step.bytes);
            decoder.Elapsed(step.ms, out);
        }
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(decoder.WaitMs(), c.waitMs) << c.what;
    }
}

TEST(KeyDecoderText, EraseCharacterAndControlKeys) {
    struct EraseCase {
        uint8_t erase;
        std::string in;
        Reads out;
    };
    // clang-format off
    const EraseCase cases[] = {
        {127, "\x7f", "\b"},   // the usual Backspace
        {127, "\b", "\x7f"},   // ^H is then Ctrl-Backspace
        {8, "\b", "\b"},       // a terminal whose Backspace sends ^H
        {8, "\x7f", "\x7f"},
        {127, "\r\n\t", "\r\n\t"},
        {127, "\x04\x0e\x19", "\x04\x0e\x19"},  // Ctrl-D, Ctrl-N, Ctrl-Y
        {127, std::string("a\0b", 3), "ab"},    // Ctrl-Space
        {127, "Hello, world!", "Hello, world!"},
    };
    // clang-format on
    for (const EraseCase& c : cases) {
        KeyDecoder decoder;
        decoder.eraseChar = c.erase;
        EXPECT_EQ(Feed(decoder, c.in), c.out) << "erase " << int(c.erase) << ": " << Show(c.in);
    }
}

TEST(KeyDecoderText, Utf8IsTypedTextNeverAKey) {
    // clang-format off
    ExpectKeys({
        {"\xE2\x94\x80", Typed("\xC4")},                       // ─ U+2500, not F10 (196)
        {"\xC3\xA9", Typed("\x82")},                           // é
        {"\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90", Typed("\xDA\xC4\xBF")},  // ┌─┐
        {"\xE2\x95\xA5\xE2\x95\x99", Typed("\xD2\xD3")},          // ╥ ╙, not Ins and Del
        {"\xE2\x98\xBA", Typed("\x01")},                       // ☺, the glyph of code 1
        {"\xE2\x99\xA6", Typed("\x04")},                       // ♦, not Ctrl-D
        {"\xE2\x8C\x82", Typed("\x7F")},                       // ⌂, the glyph of 127
        {"\xC2\xA0", Typed("\xFF")},                           // no-break space
        {"A\xE2\x95\x90" "B", Reads("A") + Typed("\xCD") + Reads("B")},      // ═ between plain ASCII keys
        // The glyphs of 7 to 13 and 27 would end a row or act on a console: they cannot be typed.
        {"\xE2\x80\xA2\xE2\x97\x98\xE2\x97\x8B\xE2\x97\x99\xE2\x99\x82\xE2\x99\x80\xE2\x99\xAA\xE2\x86\x90", Lacking(8)},
        {"\xE2\x99\xAB", Typed("\x0E")},                       // ♫ (14) is kept
        {"a\xE2\x82\xAC" "b", Reads("a") + Lacking() + Reads("b")},  // € is not in the code page
        {"x\xF0\x9F\x98\x80y", Reads("x") + Lacking() + Reads("y")},  // nor is an emoji
        {"\xE4\xB8\xAD", Lacking()},                             // nor 中
        {"\xC2\x9B" "c", Lacking() + Reads("c")},              // nor a C1 control
        // Malformed: dropped, and the next valid byte kept.
        {"\x80" "a", "a"},                                      // stray continuation byte
        {"\xC0\xAF" "a", "a"},                                  // overlong '/'
        {"\xE0\x80\xAF" "a", "a"},                              // overlong '/' in three bytes
        {"\xED\xA0\x80" "a", "a"},                              // a surrogate
        {"\xF4\x90\x80\x80" "a", "a"},                          // past U+10FFFF
        {"\xFF" "a", "a"},
        {"\xE2\x94" "a", "a"},                                  // truncated by ASCII
        {"\xC3" + E + "[A", Key(Up)},                           // truncated by an escape sequence
        {"\xC3\xC3\xA9", Typed("\x82")},                       // truncated by the next character
        // Control bytes and sequences stay keys.
        {"\x04\x1b[21~", "\x04" + Key(F10)},
    });
    // clang-format on
}

// Bracketed paste: its marks come as reads of their own, and every read between them is Pasted:
// text as text, a control byte as itself (Enter, Esc), while a key sent as a sequence is dropped.
TEST(KeyDecoderText, APasteIsMarked) {
    const std::string begin = E + "[200~", end = E + "[201~";
    const KeyReads begins(1, PasteBegins), ends(1, PasteEnds);
    // clang-format off
    ExpectKeys({
        {begin + "ab\r\xC3\xA9" + end + "c", begins + Marked(Reads("ab\r") + Typed("\x82"), Pasted) + ends + Reads("c")},
        {begin + "\xE2\x82\xAC\xC3\xA4" + end, begins + Marked(Lacking() + Marked(Typed("\x84"), AltMarkD), Pasted) + ends},
        {begin + "x" + E + "[A" + E + "OP" + E + "dy" + end + E + "[A", begins + Marked(Reads("xy"), Pasted) + ends + Reads(Key(Up))},
        {begin + "\x04\x19" + end, begins + Marked(Reads("\x04\x19"), Pasted) + ends},
        {begin + end, begins + ends},
        {end + "a", ends + Reads("a")},  // an end without its beginning marks nothing
    });
    // clang-format on
    // A lone Esc in a paste, resolved by the delay, is pasted too; after the end, keys are keys.
    KeyDecoder decoder;
    KeyReads out = Feed(decoder, begin + E);
    decoder.Elapsed(EscDelayMs, out);
    out += Feed(decoder, end + E);
    decoder.Elapsed(EscDelayMs, out);
    EXPECT_EQ(out, begins + Marked(Reads("\x1b"), Pasted) + ends + Reads("\x1b"));
}

}  // namespace
