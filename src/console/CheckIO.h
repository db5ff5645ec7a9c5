// The failure check after opens and seeks.
#pragma once
#include <string>

// Reads the file layer's failure code; when it is not 0, writes "ERROR (#code) label file." on a
// line of its own and ends the program with exit code 2.
void CheckIO(const std::string& label);
