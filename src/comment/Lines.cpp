#include "comment/Lines.h"

#include "console/Console.h"
#include "console/Process.h"
#include "console/Text.h"

std::array<std::string, GridRows + 1> Lines;
std::array<uint8_t, CommentBufferSize> CommentBuffer;
uint16_t CommentLength = 0;

const std::string Signature = "Banner by Varo Quillby's QUORVANE\r\n";

void SetRow(int r, const std::string& text) { Lines[r] = text.substr(0, RowWidth); }

void ClearLines() {
    for (auto& row : Lines) row.clear();
}

void LoadLines() {
    ClearLines();
    uint32_t p = 0;
    if (CommentLength >= Signature.size() && std::equal(Signature.begin(), Signature.end(), CommentBuffer.begin(),
                                                        [](char s, uint8_t b) { return static_cast<uint8_t>(s) == b; }))
        p = static_cast<uint32_t>(Signature.size());
    int r = 1;
    bool afterCr = false;  // a LF right behind a CR belongs to that line break
    for (; p < CommentLength; ++p) {
        uint8_t b = CommentBuffer[p];
        bool belongs = b == 10 && afterCr;
        afterCr = b == 13;
        if (belongs) continue;
        // CR, CR LF and LF alone (as Linux writers store it) end a row.
        if (b == 13 || b == 10) {
            ++r;
            continue;
        }
        if (r <= GridRows && Lines[r].size() == RowWidth) ++r;
        if (r > GridRows) {
            WriteText("Too many lines to edit.");
            NewLine();
            EndProgram(2);
        }
        Lines[r] += static_cast<char>(b);
    }
    for (int row = 1; row <= GridRows; ++row) Lines[row] = PadRight(Lines[row], RowWidth);
}

void BuildComment() {
    CommentBuffer.fill(0);
    std::copy(Signature.begin(), Signature.end(), CommentBuffer.begin());
    CommentLength = static_cast<uint16_t>(Signature.size());
    for (int row = 1; row <= GridRows; ++row) Lines[row] = TrimRight(Lines[row]);
    int last = GridRows;
    while (last > 0 && Lines[last].empty()) --last;
    if (last == 0) {
        CommentLength = 0;
        return;
    }
    for (int row = 1; row <= last; ++row) {
        for (char ch : Lines[row]) CommentBuffer[CommentLength++] = static_cast<uint8_t>(ch);
        if (Lines[row].size() < RowWidth) {
            CommentBuffer[CommentLength++] = 13;
            CommentBuffer[CommentLength++] = 10;
        }
    }
}
