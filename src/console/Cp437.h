// Code page 437: the character set of the comment, the grid and the screen.
#pragma once
#include <cstdint>
#include <string>

// The glyph each code shows on screen; 0 shows as a space.
extern const char32_t Cp437Glyph[256];

// The code page 437 code of a Unicode character, or -1 when the code page lacks it.
// Codes 1-31 and 127 are found by their glyphs (U+263A gives 1); plain ASCII maps to itself.
int UnicodeToCp437(char32_t ch);

// Appends ch to out encoded as UTF-8.
void AppendUtf8(std::string& out, char32_t ch);
