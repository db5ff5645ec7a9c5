// Code page 437, the character set of the comment, the grid and the screen; and UTF-8, in which
// characters arrive from the terminal and from Linux text files and reach the terminal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The glyph each code shows on screen; 0 shows as a space.
extern const char32_t Cp437Glyph[256];

// The code page 437 code that a character arriving as text (typed, pasted, or in a UTF-8 banner
// file) stands for; -1 when the code page lacks it, and also for the glyphs of 7-13 and 27: as
// bytes they would end a row or act on a console that shows the comment.
int TextToCp437(char32_t ch);
// The code whose glyph ch is, the glyphs of 7-13 and 27 included; -1 when the code page lacks it.
// For characters that stay characters (a UTF-8 comment), never bytes a console acts on.
int GlyphToCp437(char32_t ch);
// A code as the character it shows as: codes 0-31 and 127 as their glyphs (0 a space), 128-255 as the code
// page's characters, the rest as themselves. A comment stored as UTF-8 holds these, so that no
// byte of it acts on a terminal that shows it.
char32_t Cp437ToText(uint8_t code);

// The one UTF-8 decoder, for typed input, banner files and file names alike. Strict: no overlong
// forms, no surrogates, nothing past U+10FFFF. The key decoder takes it one byte at a time (the
// first three), the banner reader and the console's names a whole text (the last two).
// How many bytes a character starting with lead has: 1 for ASCII, 2 to 4, or 0 when lead cannot
// start one (a continuation byte, the overlong leads C0 and C1, or past U+10FFFF).
size_t Utf8Length(uint8_t lead);
// True when byte can follow seq, the first bytes (lead included) of an unfinished character.
bool Utf8Continues(std::string_view seq, uint8_t byte);
// The character of a complete sequence.
char32_t Utf8Value(std::string_view seq);
// The character at the start of text and its length in bytes; length 0 when the first byte does
// not start a valid character that is complete within text (it is then a byte of its own).
struct Utf8Char {
    char32_t ch;
    size_t length;
};
Utf8Char NextUtf8(std::string_view text);
// The whole text as characters; false when it is not strictly valid UTF-8.
bool DecodeUtf8(std::string_view text, std::u32string& chars);

// Appends ch to out encoded as UTF-8.
void AppendUtf8(std::string& out, char32_t ch);
