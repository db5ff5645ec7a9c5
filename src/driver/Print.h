// Print mode: the comments of archives as text on standard output.
#pragma once
#include <string>
#include <vector>

#include "zip/Archive.h"

// Prints the comment of each archive named (literally, as given) as UTF-8 text; with several,
// each behind a "==> NAME <==" line and followed by an empty line. The archives are only read.
// Returns the exit status the reports ask for.
int PrintComments(const std::vector<std::string>& names, EndRecordSearch search);
