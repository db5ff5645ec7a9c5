// The banner file: the text that banner mode writes as every archive's comment.
#pragma once
#include <string>

extern std::string BannerName;  // the banner file's full path, or "(standard input)" for "-"

// Announces the banner file named by the second parameter (unless told not to: -q) and reads it
// into Lines: at most 10 lines of at most 80 characters, a line ending at CR LF, CR or LF alone,
// the text ending at the end of the file or at the first Ctrl-Z. A UTF-8 file is turned into
// code page 437; any other is taken byte for byte. More than 10 lines end the program with "Too
// many lines..." and code 2, a text longer than 1 MiB with "Banner file too large." and code 2.
void ReadBannerFile(bool announce);
