// The comment grid and the comment codec.
#pragma once
#include <array>
#include <cstdint>
#include <string>

constexpr int GridRows = 10;
constexpr uint32_t CommentBufferSize = 1900;
constexpr int RowWidth = 80;

// The comment grid, rows 1 to 10 (index 0 unused), each at most 80 code page 437 bytes. While
// the editor runs every row is exactly 80 characters, padded with spaces.
extern std::array<std::string, GridRows + 1> Lines;

// The archive's comment as stored: what the read of an archive gives and the write takes, what
// LoadLines turns into rows and BuildComment makes of them.
extern std::array<uint8_t, CommentBufferSize> CommentBuffer;
extern uint16_t CommentLength;  // its length, as in the end record

// The line that starts every non-empty comment the program writes.
extern const std::string Signature;

// Assigns text to row r, keeping its first 80 characters.
void SetRow(int r, const std::string& text);
// Clears every row.
void ClearLines();
// The character at column col (1..80) of row r, as an unsigned byte.
inline uint8_t GridChar(int col, int r) { return static_cast<uint8_t>(Lines[r][col - 1]); }
inline void SetGridChar(int col, int r, uint8_t ch) { Lines[r][col - 1] = static_cast<char>(ch); }

// Turns CommentBuffer/CommentLength into Lines, hiding a leading signature line. CR, CR LF and
// LF alone end a row; a comment that needs more than 10 rows ends the program with "Too many
// lines to edit." and exit code 2.
void LoadLines();
// Turns Lines (trimmed in place) into CommentBuffer/CommentLength.
void BuildComment();
