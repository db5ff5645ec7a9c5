#include "console/Report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "terminal/Renderer.h"

namespace {

std::string Subject;
std::vector<std::string> Lines;   // not yet written
std::vector<std::string> Always;  // not yet written, and written wherever standard error goes
bool AnyError = false;
bool AnySkip = false;
bool EveryLine = false;  // no console line says it already

// A name or a text quoted on standard error shows as on standard output: a control character, or
// a byte that is no part of valid UTF-8, as "?", so that a hostile name cannot act on the terminal.
void Queue(std::string_view name, std::string_view reason) {
    std::string line = "quorvane: ";
    if (!name.empty()) line.append(ShownName(name)).append(": ");  // a run that names no file yet
    line.append(ShownName(reason)).append("\n");
    Lines.push_back(std::move(line));
}

// Standard error and standard output are one file that is no terminal (">log 2>&1"): the console's
// line there says it already. On a terminal the person reading needs both: the console's line is
// terse ("ERROR (#2) Opening file."), the report names the file and the reason.
bool SameFileAsOutput() {
    struct stat out {
    }, err{};
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino && ::isatty(STDERR_FILENO) == 0;
}

}  // namespace

void ReportSubject(std::string name) { Subject = std::move(name); }

void ReportError(std::string_view reason) {
    AnyError = true;
    Queue(Subject, reason);
}

void ReportSkip(std::string_view reason) {
    AnySkip = true;
    Queue(Subject, reason);
}

void ReportWarning(std::string_view reason) { Queue(Subject, reason); }

void ReportNote(std::string_view line) { Lines.push_back(ShownName(line) + "\n"); }

void ReportRunError(std::string_view line) {
    AnyError = true;
    Always.push_back(ShownName(line) + "\n");
}

void ReportEveryLine() { EveryLine = true; }

void WriteReports() {
    if (!Lines.empty() && (EveryLine || !SameFileAsOutput())) Always.insert(Always.begin(), Lines.begin(), Lines.end());
    Lines.clear();
    if (Always.empty()) return;
    FlushConsole();  // the lines standard output holds back come first, as they were made
    for (const std::string& line : Always)
        if (WriteAll(STDERR_FILENO, line) != 0) break;  // nowhere left to say it
    Always.clear();
}

int ReportedStatus() {
    if (AnyError) return 2;
    return AnySkip ? 3 : 0;
}

void ResetReports() {
    Subject.clear();
    Lines.clear();
    Always.clear();
    AnyError = AnySkip = EveryLine = false;
}
