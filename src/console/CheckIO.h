// The failure check after opens and seeks, and the end of the program with a message.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Writes text at the cursor, ends its line and ends the program with the exit code; code 2 is an
// error, reported on standard error too (console/Report.h).
[[noreturn]] void EndWithLine(std::string_view text, int code);
// "ERROR (#code) label file.", the console's line for a failed call.
std::string ErrorLine(uint16_t code, const std::string& label);
// Takes the file layer's failure; when there is one, writes its ErrorLine on a line of its own,
// reports it with the system's words and ends the program with exit code 2.
void CheckIO(const std::string& label);
