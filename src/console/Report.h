// The lines for standard error and the tally behind the exit status. Every error and every skip
// is also one line "quorvane: NAME: REASON" on standard error, beside the console's own line; the
// lines wait until WriteReports, so that none lands in the editor's screen. They are left out when
// standard error is the same file as standard output and that file is no terminal (">log 2>&1"):
// the console's line says it already.
#pragma once
#include <string>
#include <string_view>

// The file the reports that follow name: the archive being processed, or the banner file.
void ReportSubject(std::string name);
// An error (exit code 2) or a skip (3, unless an error came too) of the subject, for the reason.
void ReportError(std::string_view reason);
void ReportSkip(std::string_view reason);
// A warning about the subject, which counts as neither.
void ReportWarning(std::string_view reason);
// A line of its own that counts as neither (an unknown option, a pattern without matches).
void ReportNote(std::string_view line);
// An error of the run itself, which no console line says (the terminal failed under the editor):
// written to standard error even where that is standard output.
void ReportRunError(std::string_view line);
// Standard output carries no console lines (printed comments), so no report is left out: every
// one goes to standard error, whatever file that is. Until ResetReports.
void ReportEveryLine();
// Writes the lines collected so far to standard error and forgets them.
void WriteReports();
// What the reports ask the exit code to be: 0 with none, 2 after an error, else 3 after a skip.
int ReportedStatus();
// Forgets the tally, the lines and the subject: a run starts afresh.
void ResetReports();
