// The program's entry, the command line and the archive loop.
#pragma once
#include <string>
#include <vector>

extern bool FromEnd;               // --from-end: find the end record from the end of the file
extern bool Quiet;                 // -q: no credit block, disclaimer, banner line or hint
extern std::string ZipName;        // full path of the archive being processed
extern bool ZipListedRegular;      // the directory search listed ZipName as a regular file
extern std::string SearchPattern;  // banner mode: the expanded first parameter

bool HasWildcard(const std::string& text);
// Starts the directory search for SearchPattern; true when ZipName names its first match.
bool FindFirstArchive();
// Banner mode with a wildcard: true when ZipName names the next match.
bool FindNextArchive();
// With the archive open and its comment read: the editor in edit mode, the write in banner mode.
void UpdateComment();

// Runs the whole program on the command line's words (options, then parameters) and returns its
// exit code.
int RunQuorvane(const std::vector<std::string>& args);
