// Warnings and usage mistakes for the user of a script: one line "quorvane: TEXT" on standard
// error, written there at once and never through the console, whose output is the design's.
#pragma once
#include <string_view>

// Writes "quorvane: TEXT" and a line break to standard error; a failed write is of no interest
// (the run's own output and exit status say what happened).
void WriteWarning(std::string_view text);
