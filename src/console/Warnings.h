// Warnings and usage mistakes for the user of a script: one line "quorvane: TEXT" on standard
// error, written there at once and never through the console, whose output is the design's.
#pragma once
#include <string_view>

// Writes "quorvane: TEXT" and a line break to standard error, the text shown as names are (a
// control character or a byte that is no UTF-8 as "?"); a failed write is of no interest
// (the run's own output and exit status say what happened).
void WriteWarning(std::string_view text);
