#include "comment/Lines.h"
#include "draw/Draw.h"
#include "editor/Editor.h"

// One entry per box-drawing character, codes 179 to 218 in order; the glyph is in the comment.
const std::array<uint8_t, LastBoxChar - FirstBoxChar + 1> BoxFlags = {
    0x03,  // 179 │
    0x07,  // 180 ┤
    0x43,  // 181 ╡
    0x34,  // 182 ╢
    0x24,  // 183 ╖
    0x42,  // 184 ╕
    0x70,  // 185 ╣
    0x30,  // 186 ║
    0x60,  // 187 ╗
    0x50,  // 188 ╝
    0x14,  // 189 ╜
    0x41,  // 190 ╛
    0x06,  // 191 ┐
    0x09,  // 192 └
    0x0D,  // 193 ┴
    0x0E,  // 194 ┬
    0x0B,  // 195 ├
    0x0C,  // 196 ─
    0x0F,  // 197 ┼
    0x83,  // 198 ╞
    0x38,  // 199 ╟
    0x90,  // 200 ╚
    0xA0,  // 201 ╔
    0xD0,  // 202 ╩
    0xE0,  // 203 ╦
    0xB0,  // 204 ╠
    0xC0,  // 205 ═
    0xF0,  // 206 ╬
    0xC1,  // 207 ╧
    0x1C,  // 208 ╨
    0xC2,  // 209 ╤
    0x2C,  // 210 ╥
    0x18,  // 211 ╙
    0x81,  // 212 ╘
    0x82,  // 213 ╒
    0x28,  // 214 ╓
    0x3C,  // 215 ╫
    0xC3,  // 216 ╪
    0x05,  // 217 ┘
    0x0A,  // 218 ┌
};

namespace {

// The style a neighbour offers towards the cell: its double bit first, then its single bit.
uint8_t StyleOffered(uint8_t stubs, uint8_t doubleBit, uint8_t singleBit) {
    if (stubs & doubleBit) return DoubleLine;
    if (stubs & singleBit) return SingleLine;
    return NoLine;
}

uint8_t StyleBits(uint8_t style, uint8_t singleBit, uint8_t doubleBit) {
    return style == SingleLine ? singleBit : style == DoubleLine ? doubleBit : 0;
}

}  // namespace

uint8_t CellStubs(const Grid& lines, uint8_t col, uint8_t row) {
    if (col < 1 || col > RowWidth || row < 1 || row > GridRows) return 0;
    uint8_t c = GridChar(lines, col, row);
    if (c < FirstBoxChar || c > LastBoxChar) return 0;
    return BoxFlags[c - FirstBoxChar];
}

uint8_t ComposeJunction(const DrawState& draw, uint8_t up, uint8_t down, uint8_t left, uint8_t right) {
    int count = (up != NoLine) + (down != NoLine) + (left != NoLine) + (right != NoLine);
    // A cell reached from one side only becomes a straight piece running through it.
    if (count == 1) {
        if (up != NoLine)
            down = up;
        else if (down != NoLine)
            up = down;
        else if (left != NoLine)
            right = left;
        else
            left = right;
    }
    // No character mixes styles on one axis: the pen decides.
    if (up != NoLine && down != NoLine && up != down) up = down = draw.Pen;
    if (left != NoLine && right != NoLine && left != right) left = right = draw.Pen;
    uint8_t flags = StyleBits(up, UpSingle, UpDouble) | StyleBits(down, DownSingle, DownDouble) |
                    StyleBits(left, LeftSingle, LeftDouble) | StyleBits(right, RightSingle, RightDouble);
    for (int code = FirstBoxChar; code <= LastBoxChar; ++code)
        if (BoxFlags[code - FirstBoxChar] == flags) return static_cast<uint8_t>(code);
    return ' ';
}

void RecomputeJunction(EditSession& session, uint8_t col, uint8_t row) {
    Grid& lines = session.Lines;
    // The cell's own character is never read: whatever stood there is replaced.
    uint8_t up = StyleOffered(CellStubs(lines, col, row - 1), DownDouble, DownSingle);
    uint8_t down = StyleOffered(CellStubs(lines, col, row + 1), UpDouble, UpSingle);
    uint8_t left = StyleOffered(CellStubs(lines, col - 1, row), RightDouble, RightSingle);
    uint8_t right = StyleOffered(CellStubs(lines, col + 1, row), LeftDouble, LeftSingle);
    SetGridChar(lines, col, row, ComposeJunction(session.Draw, up, down, left, right));
}
