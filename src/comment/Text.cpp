/*
 * Cuts, pads and trims strings by byte, so a character of several UTF-8 bytes counts as several
 * columns.
 */
#include "comment/Text.h"

std::string Replicate(uint8_t count, char ch) { return std::string(count, ch); }

std::string Spaces(uint8_t count) { return Replicate(count, ' '); }

std::string PadRight(const std::string& text, uint8_t width) {
    if (text.size() >= width) return text.substr(0, width);
    // The difference is 1 to 255 here.
    return text + Spaces(static_cast<uint8_t>(width - text.size()));
}

std::string TrimRight(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return text.substr(0, end);
}
