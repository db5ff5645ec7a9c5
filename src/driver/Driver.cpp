#include "driver/Driver.h"

#include "comment/Banner.h"
#include "console/Console.h"
#include "console/Terminal.h"
#include "console/TypeAhead.h"
#include "driver/Exit.h"
#include "editor/Editor.h"
#include "files/Files.h"
#include "zip/Archive.h"

std::vector<std::string> Params;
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

void RunProgram() {
    TextColor(LightGrey);
    TextBackground(Black);
    NewLine();
    WriteLine(CreditLines[0]);
    WriteLine(CreditLines[1]);
    NewLine();
    if (ParamCount() < 1 || ParamCount() > 2) {
        for (const char* line : SyntaxLines) WriteLine(line);
        EndProgram(1);
    }
    ZipName = ExpandName(ParamStr(1));
    if (ParamCount() == 2) {
        ShowDisclaimer();
        TextColor(LightGrey);
        ReadBannerFile();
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
    EndProgram(0);
}

}  // namespace

int ParamCount() { return static_cast<int>(Params.size()); }

const std::string& ParamStr(int i) { return Params[i - 1]; }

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
    if (ParamCount() <= 1) {
        EditComment();
    } else {
        WriteText("Updating  ");
        NewLine();
        WriteComment();
    }
}

int RunQuorvane(const std::vector<std::string>& params) {
    Params = params;
    ZipName.clear();
    ZipListedRegular = false;
    SearchPattern.clear();
    Matches.clear();
    NextMatch = 0;
    InitConsole();
    InitKeyboard();
    try {
        RunProgram();
    } catch (const ProgramExit& exit) {
        CloseArchiveIfOpen();
        return exit.code;
    }
    return 0;
}
