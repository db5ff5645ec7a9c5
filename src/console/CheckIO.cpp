/*
 * Turns a closing message or a failure taken from the file layer into console text and a report,
 * then leaves through EndProgram, which throws, so the report has to be made before that call.
 */
#include "console/CheckIO.h"

#include "console/Console.h"
#include "console/Process.h"
#include "console/Report.h"
#include "files/Files.h"

namespace {

// The console's line without the program's name in front: the report puts it there.
std::string_view WithoutProgramName(std::string_view text) {
    constexpr std::string_view Prefix = "quorvane: ";
    // substr stops at the end of the text, so a text shorter than the prefix simply compares
    // unequal.
    if (text.substr(0, Prefix.size()) == Prefix) text.remove_prefix(Prefix.size());
    return text;
}

}  // namespace

void EndWithLine(std::string_view text, int code) {
    WriteText(text);
    NewLine();
    if (code == 2) ReportError(WithoutProgramName(text));
    EndProgram(code);
}

std::string ErrorLine(uint16_t code, const std::string& label) {
    return "ERROR (#" + std::to_string(code) + ") " + label + " file.";
}

void CheckIO(const std::string& label) {
    const FileFailure failure = TakeFailure();
    if (failure.code == 0) return;
    NewLine();
    WriteText(ErrorLine(failure.code, label));
    NewLine();
    ReportError(FailureReason(failure, label + " failed"));
    EndProgram(2);
}
