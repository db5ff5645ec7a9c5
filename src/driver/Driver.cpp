#include "driver/Driver.h"

#include <cstddef>
#include <iterator>

#include "comment/Banner.h"
#include "console/Console.h"
#include "console/Process.h"
#include "console/TypeAhead.h"
#include "editor/Editor.h"
#include "files/Files.h"
#include "terminal/Renderer.h"
#include "zip/Archive.h"

bool FromEnd = false;
bool Quiet = false;
std::string ZipName;
bool ZipListedRegular = false;
std::string SearchPattern;

namespace {

std::vector<FoundName> Matches;  // the directory search: names matching SearchPattern
size_t NextMatch = 0;            // the index of the next match to hand out

const char* const CreditLines[] = {
    "Quorvane 1.0, the ZIP archive comment editor, by Varo Quillby",
    "   Free to use, copy and share; it comes with no warranty of any kind.",
};

const char* const SyntaxLines[] = {
    "ERROR:  Syntax for Quorvane is:",
    "          QUORVANE <zip> [<banner>]",
    "where <zip> is the name of the PkZip file you wish to modify",
    "If no extension is supplied, then .ZIP is assumed.",
    "",
    "If <banner> is supplied then no editing is allowed.  Quorvane simply",
    "replaces the current header with the text found in <banner>.",
};

const char* const VersionLine = "quorvane 1.0";

const char* const HelpLines[] = {
    "Usage: quorvane [OPTION]... ARCHIVE",
    "  or:  quorvane [OPTION]... ARCHIVE-OR-PATTERN BANNER",
    "Set the archive comment of ZIP files in place.",
    "",
    "With one parameter, edit the comment of ARCHIVE full-screen (a terminal of at",
    "least 80 x 25 is needed). With two, write the text file BANNER as the comment",
    "of ARCHIVE, or of every archive the pattern matches (* and ?, in the last part",
    "of the path; quote it); BANNER - reads the banner from standard input.",
    "\".ZIP\" is added to an archive name that holds no dot.",
    "",
    "Options, before the parameters (-- ends them; ./-name names a file -name):",
    "      --from-end  find the end record by a search back from the end of the",
    "                  file, as readers do: it also finds archives written to a",
    "                  pipe, zip64 archives and archives with a stub in front",
    "  -q, --quiet     print no credit, disclaimer, banner file line or hint; the",
    "                  line of each archive and every error stay",
    "  -h, --help      print this help and exit",
    "  -V, --version   print the version and exit",
    "",
    "Exit status: 0 when every archive was processed (skipped ones included), 1 for",
    "a wrong command line or a pattern without matches, 2 when a file cannot be",
    "opened, read or written, 255 for Ctrl-C.",
    "",
    "See quorvane(1).",
};

// On a terminal, after an archive the walk could not follow.
const char* const HintLine = "Hint: --from-end finds the comment of archives the forward walk cannot reach.";

void WriteLine(const char* text) {
    WriteText(text);
    NewLine();
}

// Names the match in the pattern's directory.
void TakeMatch() {
    auto slash = SearchPattern.find_last_of('/');
    const FoundName& match = Matches[NextMatch++];
    ZipName = SearchPattern.substr(0, slash + 1) + match.name;
    ZipListedRegular = match.regular;
}

// ".ZIP" when the path holds no "." at all; the spelling that exists wins.
void ApplyZipDefault() {
    if (ZipName.find('.') != std::string::npos) return;
    if (!FileExists(ZipName + ".ZIP") && FileExists(ZipName + ".zip"))
        ZipName += ".zip";
    else
        ZipName += ".ZIP";
}

// What the options ask for besides a run.
enum class Request { Run, Help, Version, Unknown };

// Takes the options in front of the parameters, POSIX style: they end at the first word that
// does not begin with "-" (a lone "-" is a parameter) or behind "--"; short ones may be grouped.
// Params gets the rest. Unknown: the option that is not known, as it was written.
Request TakeOptions(const std::vector<std::string>& args, std::string& unknown) {
    size_t next = 0;
    for (; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (arg == "--") {
            ++next;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') break;
        if (arg == "--from-end") {
            FromEnd = true;
        } else if (arg == "--quiet") {
            Quiet = true;
        } else if (arg == "--help") {
            return Request::Help;
        } else if (arg == "--version") {
            return Request::Version;
        } else if (arg[1] == '-') {
            unknown = arg;
            return Request::Unknown;
        } else {
            for (size_t k = 1; k < arg.size(); ++k) {
                if (arg[k] == 'q') {
                    Quiet = true;
                } else if (arg[k] == 'h') {
                    return Request::Help;
                } else if (arg[k] == 'V') {
                    return Request::Version;
                } else {
                    unknown = std::string("-") + arg[k];
                    return Request::Unknown;
                }
            }
        }
    }
    Params.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
    return Request::Run;
}

// Help and version are for reading or for scripts: plain text, no colours.
[[noreturn]] void WriteAndEnd(const char* const* lines, size_t count) {
    SetConsoleMode(ConsoleMode::Plain);
    for (size_t i = 0; i < count; ++i) WriteLine(lines[i]);
    EndProgram(0);
}

void RunProgram(const std::vector<std::string>& args) {
    std::string unknown;
    Request request = TakeOptions(args, unknown);
    if (request == Request::Help) WriteAndEnd(HelpLines, std::size(HelpLines));
    if (request == Request::Version) WriteAndEnd(&VersionLine, 1);
    TextColor(LightGrey);
    TextBackground(Black);
    if (!Quiet) {
        NewLine();
        WriteLine(CreditLines[0]);
        WriteLine(CreditLines[1]);
        NewLine();
    }
    if (request == Request::Unknown || ParamCount() < 1 || ParamCount() > 2) {
        if (request == Request::Unknown) {
            WriteText("Unknown option: ");
            WriteName(unknown);
            NewLine();
        }
        for (const char* line : SyntaxLines) WriteLine(line);
        EndProgram(1);
    }
    ZipName = ExpandName(ParamStr(1));
    if (ParamCount() == 2) {
        if (!Quiet) ShowDisclaimer();
        TextColor(LightGrey);
        ReadBannerFile(!Quiet);
        SearchPattern = ZipName;
        if (HasWildcard(SearchPattern)) {
            if (!FindFirstArchive()) {
                WriteText("No match found to ");
                WriteName(SearchPattern);
                NewLine();
                EndProgram(1);
            }
        } else {
            ApplyZipDefault();
        }
    } else {
        ApplyZipDefault();
    }
    do {
        ProcessArchive();
    } while (FindNextArchive());
    // Scripts see exactly what they always saw: the hint is for a person at a terminal.
    if (CommentsNotFound > 0 && !FromEnd && !Quiet && OutputIsTerminal()) {
        TextColor(LightGrey);
        WriteLine(HintLine);
    }
    EndProgram(0);
}

}  // namespace

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

bool FindFirstArchive() {
    Matches = FindMatches(SearchPattern);
    NextMatch = 0;
    if (Matches.empty()) return false;
    TakeMatch();
    return true;
}

bool FindNextArchive() {
    if (ParamCount() < 2 || !HasWildcard(SearchPattern)) return false;
    if (NextMatch >= Matches.size()) return false;
    TakeMatch();
    return true;
}

void UpdateComment() {
    // In banner mode WriteComment ends the line: with "Updating  " once the archive is written,
    // or with the reason it is left alone.
    if (ParamCount() <= 1)
        EditComment();
    else
        WriteComment();
}

int RunQuorvane(const std::vector<std::string>& args) {
    Params.clear();
    FromEnd = Quiet = false;
    CommentsNotFound = 0;
    ZipName.clear();
    ZipListedRegular = false;
    SearchPattern.clear();
    Matches.clear();
    NextMatch = 0;
    InitConsole();
    InitKeyboard();
    try {
        RunProgram(args);
    } catch (const ProgramExit& exit) {
        CloseArchiveIfOpen();
        ReleaseSignals();  // held when the end came in the middle of a write
        return exit.code;
    }
    return 0;
}
