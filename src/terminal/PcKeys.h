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
// A character that arrived as text and that code page 437 lacks, or whose code would act as a
// control (the glyphs of 7-13 and 27): it cannot be typed, and the editor says so.
constexpr uint16_t LackingText = 0x200;
constexpr bool IsLackingText(uint16_t key) { return (key & LackingText) != 0; }
// The two ends of a paste, as a terminal in bracketed paste mode marks them (ESC [ 200 ~ and
// ESC [ 201 ~). Between them every read carries the Pasted mark: a paste is text, and what it
// holds besides (a control byte, Esc) acts as no key; the keys a paste would send as sequences
// are dropped.
constexpr uint16_t PasteBegins = 0x400, PasteEnds = 0x401;
constexpr uint16_t Pasted = 0x8000;
constexpr bool IsPasted(uint16_t key) { return (key & Pasted) != 0; }
// The read without its Pasted mark.
constexpr uint16_t Unpasted(uint16_t key) { return static_cast<uint16_t>(key & ~Pasted); }
// The 8-bit forms of Alt-S, Alt-D and Alt-P, which terminals whose Alt sets the eighth bit send
// (xterm's default reaches tmux and screen so): ó, ä, ð and their capitals as UTF-8, or the bytes
// F3, E4, F0 where the input is no UTF-8. The read is the text, typed or lacking (nothing for a
// lone byte), with the letter's mark beside it: draw mode takes it for the Alt key, the editor
// for the character.
constexpr uint16_t AltMarkS = 0x1000, AltMarkD = 0x2000, AltMarkP = 0x3000, AltMarks = 0x3000;
