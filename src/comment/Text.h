// Text helpers over the program's texts: rows are cut, padded and trimmed with them.
#pragma once
#include <cstdint>
#include <string>

// Count copies of ch.
std::string Replicate(uint8_t count, char ch);
// Count spaces.
std::string Spaces(uint8_t count);
// The text brought to exactly width characters: cut, or padded with spaces.
std::string PadRight(const std::string& text, uint8_t width);
// The text without its trailing spaces (only character 32 counts).
std::string TrimRight(const std::string& text);
