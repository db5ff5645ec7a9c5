#include "driver/Print.h"

#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Report.h"
#include "driver/Tell.h"
#include "files/Files.h"
#include "terminal/Renderer.h"

namespace {

// One archive's comment, or nothing: an archive without one prints nothing, and one that cannot
// be read is reported on standard error as in banner mode.
void PrintComment(const ArchiveName& target, EndRecordSearch search, bool header) {
    Archive archive;
    StoredComment stored;
    const CommentFound found = FindArchiveComment(archive, target, search, stored);
    TellArchive(archive.said);
    if (found != CommentFound::Found) return;
    std::string bytes;
    FileFailure failure;
    const bool read = ReadWholeComment(archive, stored, bytes, failure);
    if (!read) ReportError(FailureText(failure, "Error reading file..."));
    CloseArchive(archive);  // only read: a failed close is of no interest
    if (!read) return;
    const std::vector<std::string> lines = CommentText(bytes);
    if (lines.empty()) return;
    std::string text;
    if (header) text += "==> " + ShownName(target.GivenName) + " <==\n";
    for (const std::string& line : lines) text += line + "\n";
    if (header) text += "\n";
    WriteOutputText(text);
}

}  // namespace

int PrintComments(const std::vector<std::string>& names, EndRecordSearch search) {
    // Standard output carries the comments alone; the console's lines ("Scanning", the reasons)
    // go nowhere, and every error and skip is told on standard error instead.
    SetConsoleMode(ConsoleMode::Text);
    ReportEveryLine();
    for (const std::string& name : names) {
        // A reader that went away (a broken pipe: "| head") or a full disk ends the run.
        if (OutputFailed() != 0) break;
        ArchiveName target{ExpandName(name)};
        target.GivenName = name;
        target.ReadOnly = true;
        PrintComment(target, search, names.size() > 1);
        WriteReports();
    }
    return ReportedStatus();
}
