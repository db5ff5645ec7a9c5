// What the keyboard layer hands on for one key. A value of 1 to 255 is a KeyCode, as the PC
// keyboard gave it. Typed text is a kind of its own: a character that arrived as text (decoded
// UTF-8, typed or pasted) is TypedText plus its code page 437 code. It is typed into the grid
// whatever its code and never acts as a key, so a pasted ─ (196) is not F10 and ♦ (4) not Ctrl-D.
#pragma once
#include <cstdint>

constexpr uint16_t TypedText = 0x100;

constexpr uint16_t AsTypedText(uint8_t code) { return TypedText | code; }
constexpr bool IsTypedText(uint16_t key) { return (key & TypedText) != 0; }
// The code page 437 code of typed text.
constexpr uint8_t TypedCode(uint16_t key) { return static_cast<uint8_t>(key & 0xFF); }
