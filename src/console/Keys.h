// The keys, in one table: the PC scan codes the key decoder gives, the KeyCodes that the keyboard
// layer hands on and the editor, draw mode and the exit question act on, and typed text.
#pragma once
#include <cstdint>
#include <string_view>

// PC scan codes of the extended keys that the keyboard gives as a 0 and then the scan code.
constexpr uint8_t ScanF1 = 59, ScanF2 = 60, ScanF3 = 61, ScanF4 = 62, ScanF5 = 63, ScanF6 = 64, ScanF7 = 65,
                  ScanF8 = 66, ScanF9 = 67, ScanF10 = 68, ScanHome = 71, ScanUp = 72, ScanPgUp = 73, ScanLeft = 75,
                  ScanRight = 77, ScanEnd = 79, ScanDown = 80, ScanPgDn = 81, ScanIns = 82, ScanDel = 83,
                  ScanCtrlLeft = 115, ScanCtrlRight = 116;
// Alt and a letter gives the scan code of the letter's key: the codes run along each row of the
// keyboard. Alt and a digit gives 120 (Alt-1) to 129 (Alt-0).
struct LetterRow {
    std::string_view letters;
    uint8_t firstScan;
};
constexpr LetterRow LetterRows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};
constexpr uint8_t ScanAlt1 = 120, ScanAlt0 = 129;
// The Alt keys the program acts on, and Alt-O, which the decoder tells from the start of a sequence.
constexpr uint8_t ScanAltO = 24, ScanAltP = 25, ScanAltS = 31, ScanAltD = 32;

// The KeyCode of an extended key: 128 + its scan code, the scan code itself from 128 on.
constexpr uint8_t ExtendedKeyCode(uint8_t scan) { return scan < 128 ? static_cast<uint8_t>(128 + scan) : scan; }

// KeyCodes. A key that the keyboard gives as a character has that character's code. Ctrl-L is
// no key of the editor's: the keyboard takes it wherever a key is awaited and redraws the whole
// screen, as every full-screen program does.
constexpr uint8_t KeyCtrlD = 4, KeyBackspace = 8, KeyTab = 9, KeyCtrlEnter = 10, KeyCtrlL = 12, KeyEnter = 13,
                  KeyCtrlN = 14, KeyCtrlY = 25, KeyEsc = 27, KeyCtrlBackspace = 127;
// Printable characters, typed into the grid; 127 (Ctrl-Backspace) is typed too.
constexpr uint8_t FirstTypedKey = 32, LastTypedKey = 127;
// Extended keys.
constexpr uint8_t KeyAltP = ExtendedKeyCode(ScanAltP), KeyAltS = ExtendedKeyCode(ScanAltS),
                  KeyAltD = ExtendedKeyCode(ScanAltD), KeyF10 = ExtendedKeyCode(ScanF10),
                  KeyHome = ExtendedKeyCode(ScanHome), KeyUp = ExtendedKeyCode(ScanUp),
                  KeyPgUp = ExtendedKeyCode(ScanPgUp), KeyLeft = ExtendedKeyCode(ScanLeft),
                  KeyRight = ExtendedKeyCode(ScanRight), KeyEnd = ExtendedKeyCode(ScanEnd),
                  KeyDown = ExtendedKeyCode(ScanDown), KeyPgDn = ExtendedKeyCode(ScanPgDn),
                  KeyIns = ExtendedKeyCode(ScanIns), KeyDel = ExtendedKeyCode(ScanDel),
                  KeyCtrlLeft = ExtendedKeyCode(ScanCtrlLeft), KeyCtrlRight = ExtendedKeyCode(ScanCtrlRight);

// Typed text is a kind of its own: a character that arrived as text (decoded UTF-8, typed or
// pasted) is TypedText plus its code page 437 code. It is typed into the grid whatever its code
// and never acts as a key, so a pasted ─ (196) is not F10 and ♦ (4) not Ctrl-D. Every other value
// the keyboard layer hands on, 1 to 255, is a KeyCode.
constexpr uint16_t TypedText = 0x100;

constexpr uint16_t AsTypedText(uint8_t code) { return TypedText | code; }
constexpr bool IsTypedText(uint16_t key) { return (key & TypedText) != 0; }
// The code page 437 code of typed text.
constexpr uint8_t TypedCode(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }
