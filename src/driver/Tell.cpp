/*
 * Turns the pieces gathered for an archive into console text and queued reports, and holds the
 * checks that end the run. TellArchive walks the pieces in order and sends each to the console,
 * the reports or both. CheckIO shares its handling of failed calls, then ends the program instead
 * of returning.
 */
#include "driver/Tell.h"

#include "console/Console.h"
#include "console/Process.h"
#include "console/Report.h"
#include "console/Session.h"
#include "terminal/Renderer.h"

namespace {

// The console's line without the program's name in front: the report puts it there.
std::string_view WithoutProgramName(std::string_view text) {
    constexpr std::string_view Prefix = "quorvane: ";
    // "quorvane: terminal: x" becomes "terminal: x"; the result still points into the caller's
    // characters and must not outlive them.
    if (text.substr(0, Prefix.size()) == Prefix) text.remove_prefix(Prefix.size());
    return text;
}

// A failed call: its line, and its report in the system's words ("label failed" without them).
void TellFailedCall(const FileFailure& failure, const std::string& label) {
    NewLine();
    WriteText(ErrorLine(failure.code, label));
    NewLine();
    ReportError(FailureText(failure, label + " failed"));
}

}  // namespace

std::string ErrorLine(uint16_t code, const std::string& label) {
    return "ERROR (#" + std::to_string(code) + ") " + label + " file.";
}

void TellArchive(std::vector<Said>& said) {
    for (const Said& piece : said) {
        // A kind without a case here is dropped silently, so a new one needs its own line.
        switch (piece.kind) {
            case Said::Text: WriteText(piece.text); break;
            case Said::Name: WriteName(piece.text); break;
            case Said::Line: NewLine(); break;
            case Said::ClearEol: ClrEol(); break;
            case Said::Subject: ReportSubject(piece.text); break;
            case Said::Failed: TellFailedCall(piece.failure, piece.text); break;
            // Unlike Failed, this writes no console line; it only makes the report.
            case Said::Error: ReportError(FailureText(piece.failure, piece.text)); break;
            case Said::Skip: ReportSkip(piece.text); break;
            case Said::Warning: ReportWarning(piece.text); break;
        }
    }
    said.clear();
}

bool TellBatchArchive(std::vector<Said>& said) {
    TellArchive(said);
    WriteReports();
    return OutputFailed() == 0;
}

void EndWithLine(std::string_view text, int code) {
    WriteName(text);
    NewLine();
    if (code == 2) ReportError(WithoutProgramName(text));
    EndProgram(code);
}

void CheckIO(const FileFailure& failure, const std::string& label) {
    // The only way back to the caller: below here the run ends.
    if (!failure) return;
    CheckBreak();  // an Interrupted call: the signal ends the run
    TellFailedCall(failure, label);
    EndProgram(2);
}

void EndIfAsked(int code) {
    if (code == 0) return;
    CheckBreak();
    EndProgram(code);
}
