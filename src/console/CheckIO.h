// The failure check after opens and seeks.
#pragma once
#include <cstdint>
#include <string>

// Reads the file layer's failure code; when it is not 0, writes "ERROR (#code) label file." on a
// line of its own and ends the program with exit code 2.
void CheckIO(const std::string& label);
// The same for a code read already (by a caller that handles some codes itself).
void CheckIOCode(uint16_t code, const std::string& label);
