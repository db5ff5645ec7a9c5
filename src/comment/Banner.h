// The banner file: the text that banner mode writes as every archive's comment.
#pragma once
#include <string>

extern std::string BannerName;  // the banner file's full path, or "(standard input)" for "-"

// Announces the banner file named by the second parameter and reads it into Lines (at most 10
// lines of at most 80 characters, lines ending at CR, the text ending at the end of the file or
// at the first Ctrl-Z). More than 10 lines end the program with "Too many lines..." and code 2.
void ReadBannerFile();
