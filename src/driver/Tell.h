// What the run tells: each archive's line and reports as zip/ gave them, the failure check of the
// design's opens and reads, and the lines that end the run. The driver's alone: nothing below it
// prints an outcome or ends the program.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/Files.h"
#include "zip/Archive.h"

// "ERROR (#code) label file.", the console's line for a failed call.
std::string ErrorLine(uint16_t code, const std::string& label);
// Tells the pieces of an archive's line and its reports, in order; they are told once (said is
// emptied). The reports wait for WriteReports (in edit mode, for the end of the run).
void TellArchive(std::vector<Said>& said);
// The same for an archive of a batch, whose reports go to standard error with its line. False when
// standard output can no longer be written. An ArchiveTeller for ArchiveGroup::Finish.
bool TellBatchArchive(std::vector<Said>& said);
// Writes text at the cursor (as a name: it may quote a setting of the user's, whose bytes must not
// act on the terminal), ends its line and ends the program with the exit code; code 2 is an
// error, reported on standard error too.
[[noreturn]] void EndWithLine(std::string_view text, int code);
// The failure check after an open or a read: a failure ends the program with exit code 2, its
// ErrorLine on a line of its own and its report in the system's words; an Interrupted one ends it
// as the signal asks.
void CheckIO(const FileFailure& failure, const std::string& label);
// Ends the program with code when it is not 0; a signal that is still pending ends it first, with
// its own code.
void EndIfAsked(int code);
