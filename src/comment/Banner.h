// The banner file: the text that banner mode writes as every archive's comment.
#pragma once
#include <string>

#include "comment/Lines.h"

// Announces the banner file name ("-": standard input) unless told not to (-q) and reads it into
// lines: at most 10 lines of at most 80 characters, a line ending at CR LF, CR or LF alone, the
// text ending at the end of the file or at the first Ctrl-Z. A UTF-8 file is turned into code page
// 437; any other is taken byte for byte. More than 10 lines end the program with "Too many
// lines..." and code 2, a text longer than 1 MiB with "Banner file too large." and code 2.
void ReadBannerFile(const std::string& name, bool announce, Grid& lines);
