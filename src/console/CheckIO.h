// The failure check after opens and seeks, and the end of the program with a message.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Writes text at the cursor, ends its line and ends the program with the exit code.
[[noreturn]] void EndWithLine(std::string_view text, int code);
// Reads the file layer's failure code; when it is not 0, writes "ERROR (#code) label file." on a
// line of its own and ends the program with exit code 2.
void CheckIO(const std::string& label);
// The same for a code read already (by a caller that handles some codes itself).
void CheckIOCode(uint16_t code, const std::string& label);
