#include "comment/Lines.h"

#include <algorithm>

#include "console/CheckIO.h"
#include "console/Text.h"

void SetRow(Grid& lines, int r, const std::string& text) { lines[r] = text.substr(0, RowWidth); }

void ClearLines(Grid& lines) {
    for (auto& row : lines) row.clear();
}

void LoadLines(const StoredComment& stored, Grid& lines) {
    constexpr std::string_view TooMany = "Too many lines to edit.";
    if (stored.CommentLength > CommentBufferSize) EndWithLine(TooMany, 2);
    ClearLines(lines);
    const auto& buffer = stored.CommentBuffer;
    uint32_t p = 0;
    if (stored.CommentLength >= Signature.size() &&
        std::equal(Signature.begin(), Signature.end(), buffer.begin(),
                   [](char s, uint8_t b) { return static_cast<uint8_t>(s) == b; }))
        p = static_cast<uint32_t>(Signature.size());
    int r = 1;
    bool afterCr = false;  // a LF right behind a CR belongs to that line break
    for (; p < stored.CommentLength; ++p) {
        uint8_t b = buffer[p];
        bool belongs = b == 10 && afterCr;
        afterCr = b == 13;
        if (belongs) continue;
        // CR, CR LF and LF alone (as Linux writers store it) end a row.
        if (b == 13 || b == 10) {
            ++r;
            continue;
        }
        if (r <= GridRows && lines[r].size() == RowWidth) ++r;
        if (r > GridRows) EndWithLine(TooMany, 2);
        lines[r] += static_cast<char>(b);
    }
    for (int row = 1; row <= GridRows; ++row) lines[row] = PadRight(lines[row], RowWidth);
}

StoredComment BuildComment(Grid& lines) {
    StoredComment stored;
    for (int row = 1; row <= GridRows; ++row) lines[row] = TrimRight(lines[row]);
    int last = GridRows;
    while (last > 0 && lines[last].empty()) --last;
    if (last == 0) return stored;  // a blank grid is the empty comment, without the signature
    auto& buffer = stored.CommentBuffer;
    uint16_t& length = stored.CommentLength;
    std::copy(Signature.begin(), Signature.end(), buffer.begin());
    length = static_cast<uint16_t>(Signature.size());
    for (int row = 1; row <= last; ++row) {
        for (char ch : lines[row]) buffer[length++] = static_cast<uint8_t>(ch);
        if (lines[row].size() < RowWidth) {
            buffer[length++] = 13;
            buffer[length++] = 10;
        }
    }
    return stored;
}
