// The PC keyboard's reads, which the key decoder makes of terminal bytes: a character, a 0 and
// then the scan code of an extended key, or typed text. The KeyCodes that the program acts on
// are built on them (console/Keys.h).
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
// Alt-O, which the decoder tells from the start of a sequence.
constexpr uint8_t ScanAltO = 24;

// The characters the keyboard gives for the keys that terminals send otherwise: Esc starts their
// sequences, Backspace is the terminal's erase character, Ctrl-Backspace ^H where that is not it.
constexpr uint8_t CharEsc = 27, CharBackspace = 8, CharCtrlBackspace = 127;

// Typed text is a kind of its own: a character that arrived as text (decoded UTF-8, typed or
// pasted) is TypedText plus its code page 437 code, whatever that code is.
constexpr uint16_t TypedText = 0x100;

constexpr uint16_t AsTypedText(uint8_t code) { return TypedText | code; }
constexpr bool IsTypedText(uint16_t key) { return (key & TypedText) != 0; }
// The code page 437 code of typed text.
constexpr uint8_t TypedCode(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }
