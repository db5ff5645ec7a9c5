// The keys: the KeyCodes that the keyboard layer hands on and the editor, draw mode and the exit
// question act on, built on the PC keyboard's reads that the key decoder gives (the scan codes and
// typed text, terminal/PcKeys.h). Typed text is typed into the grid whatever its code and never
// acts as a key, so a pasted ─ (196) is not F10 and ♦ (4) not Ctrl-D; text code page 437 lacks and
// the marks of a paste are no keys either; every other value the keyboard layer hands on, 1 to
// 255, is a KeyCode.
#pragma once
#include <cstdint>

#include "terminal/PcKeys.h"

// The Alt keys the program acts on.
constexpr uint8_t ScanAltE = 18, ScanAltU = 22, ScanAltP = 25, ScanAltS = 31, ScanAltD = 32;

// The KeyCode of an extended key: 128 + its scan code, the scan code itself from 128 on.
constexpr uint8_t ExtendedKeyCode(uint8_t scan) { return scan < 128 ? static_cast<uint8_t>(128 + scan) : scan; }

// KeyCodes. A key that the keyboard gives as a character has that character's code. Ctrl-L is
// no key of the editor's: the keyboard takes it wherever a key is awaited and redraws the whole
// screen, as every full-screen program does. Ctrl-S reaches the program because raw mode turns
// flow control off; it saves as F10 does, for the terminals that keep F10 for their menu bar.
// Ctrl-U and Ctrl-R undo and redo as Alt-U and Alt-E do, for terminals whose Alt sets the eighth
// bit (raw mode leaves them to the program).
constexpr uint8_t KeyCtrlD = 4, KeyBackspace = CharBackspace, KeyTab = 9, KeyCtrlEnter = 10, KeyCtrlL = 12,
                  KeyEnter = 13, KeyCtrlN = 14, KeyCtrlR = 18, KeyCtrlS = 19, KeyCtrlU = 21, KeyCtrlY = 25,
                  KeyEsc = CharEsc, KeyCtrlBackspace = CharCtrlBackspace;
// Printable characters, typed into the grid; 127 (Ctrl-Backspace) is typed too.
constexpr uint8_t FirstTypedKey = 32, LastTypedKey = 127;
// Extended keys.
constexpr uint8_t KeyAltE = ExtendedKeyCode(ScanAltE), KeyAltU = ExtendedKeyCode(ScanAltU),
                  KeyAltP = ExtendedKeyCode(ScanAltP), KeyAltS = ExtendedKeyCode(ScanAltS),
                  KeyAltD = ExtendedKeyCode(ScanAltD), KeyF1 = ExtendedKeyCode(ScanF1),
                  KeyF10 = ExtendedKeyCode(ScanF10), KeyHome = ExtendedKeyCode(ScanHome),
                  KeyUp = ExtendedKeyCode(ScanUp), KeyPgUp = ExtendedKeyCode(ScanPgUp),
                  KeyLeft = ExtendedKeyCode(ScanLeft), KeyRight = ExtendedKeyCode(ScanRight),
                  KeyEnd = ExtendedKeyCode(ScanEnd), KeyDown = ExtendedKeyCode(ScanDown),
                  KeyPgDn = ExtendedKeyCode(ScanPgDn), KeyIns = ExtendedKeyCode(ScanIns),
                  KeyDel = ExtendedKeyCode(ScanDel), KeyCtrlLeft = ExtendedKeyCode(ScanCtrlLeft),
                  KeyCtrlRight = ExtendedKeyCode(ScanCtrlRight);

// The Alt key whose 8-bit form key is (Alt-S, Alt-D or Alt-P, terminal/PcKeys.h), or 0: draw mode
// and the table take it for that key, the editor for the character.
constexpr uint8_t EightBitAltKey(uint16_t key) {
    switch (key & AltMarks) {
        case AltMarkS: return KeyAltS;
        case AltMarkD: return KeyAltD;
        case AltMarkP: return KeyAltP;
        default: return 0;
    }
}
