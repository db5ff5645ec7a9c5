// The program's entry: the command line, the archive loop and the steps of one archive.
#pragma once
#include <string>
#include <vector>

// Runs the whole program on the command line's words (options, then parameters) and returns its
// exit code. Every way out ends here: the console flushed, the terminal restored, held signals
// released.
int RunQuorvane(const std::vector<std::string>& args);
