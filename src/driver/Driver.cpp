#include "driver/Driver.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <getopt.h>

#include "comment/Banner.h"
#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Process.h"
#include "console/Report.h"
#include "console/Session.h"
#include "console/TypeAhead.h"
#include "console/Warnings.h"
#include "driver/Print.h"
#include "driver/Tell.h"
#include "editor/Editor.h"
#include "files/Files.h"
#include "terminal/Renderer.h"
#include "zip/Archive.h"

namespace {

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
    "",
    "Try 'quorvane --help' for more.",
};

const char* const VersionLine = "quorvane 1.0";

const char* const HelpLines[] = {
    "Usage: quorvane [OPTION]... [--] ARCHIVE",
    "  or:  quorvane [OPTION]... [--] ARCHIVE-OR-PATTERN BANNER",
    "  or:  quorvane [OPTION]... -b BANNER [--] ARCHIVE...",
    "  or:  quorvane [OPTION]... -p [--] ARCHIVE...",
    "Set the archive comment of ZIP files in place.",
    "",
    "With one parameter, edit the comment of ARCHIVE full-screen (a terminal of at",
    "least 80 x 25 is needed). With two, write the text file BANNER as the comment",
    "of ARCHIVE, or of every archive the pattern matches (a first parameter holding",
    "* or ? is always a pattern, in the last part of the path; quote it); BANNER -",
    "reads the banner from standard input. An ARCHIVE that exists is taken as it is",
    "named; else \".ZIP\" is added when the last part of its name holds no dot.",
    "With -b, every parameter is an archive, each name taken literally, as the",
    "shell or find gives them:  quorvane -b banner.txt -- *.zip",
    "With -p, print the comment of every ARCHIVE as UTF-8 text, a banner file that",
    "gives the same comment back:  quorvane -p a.zip > banner.txt",
    "With --check, tell whether every archive carries the banner; nothing written.",
    "",
    "Options, before the parameters (-- ends them; ./-name names a file -name):",
    "  -b, --banner=FILE",
    "                  banner mode with FILE over every parameter, each an archive",
    "                  named literally (no pattern, no \".ZIP\" added)",
    "      --check     read every archive and end its line \"Carries the banner\" or",
    "                  \"Differs\" (the banner's comment byte for byte, nothing",
    "                  behind it); nothing is written; status 4 when one differs",
    "      --from-end  find the end record only by the search back from the end of",
    "                  the file, as readers do; by default the walk over the",
    "                  headers is checked against that search",
    "  -p, --print     print the comment of every parameter, each an archive named",
    "                  literally, as text (several: each behind a \"==> NAME <==\"",
    "                  line); nothing is written",
    "  -q, --quiet     print no credit, disclaimer or banner file line; the line",
    "                  of each archive and every error stay",
    "      --trim      cut off bytes behind a comment (a crash's leftover, another",
    "                  tool's junk) instead of refusing the archive; they are gone",
    "      --utf-8     store the comment as UTF-8, every character of the banner",
    "                  kept (80 characters a line); the editor saves UTF-8 too.",
    "                  Without it the comment is code page 437, as DOS tools show",
    "                  it, and the editor saves a UTF-8 comment as UTF-8",
    "  -h, --help      print this help and exit",
    "  -V, --version   print the version and exit",
    "",
    "Each error and each skip is also a line \"quorvane: NAME: REASON\" on standard",
    "error, unless both streams go to one file that is no terminal (>log 2>&1).",
    "Patterns match files only, as a shell's glob: no folders, no links, and no",
    "hidden names unless the pattern begins with a dot. A batch goes on past an",
    "archive it cannot open or read; a failed write ends it. A banner must be text",
    "(UTF-8, code page 437 or UTF-16 with its mark) and hold no ZIP record",
    "signature; a signed archive (APK, whole-file signature) is left alone; an",
    "archive that holds the banner already is left untouched (\"Unchanged\").",
    "",
    "Exit status: 0 when every archive was stamped or printed (in edit mode: saved",
    "or left), 1 for a wrong command line or a pattern without matches, 2 after an",
    "error (a file that cannot be opened, read or written, a refused save; errors",
    "and skips both give 2), 3 when there was no error but an archive was skipped,",
    "4 when --check found an archive that differs (and no error), 255 for Ctrl-C.",
    "",
    "See quorvane(1).",
};

void WriteLine(const char* text) {
    WriteText(text);
    NewLine();
}

// The command line: the options, and the parameters behind them, which choose the mode.
struct CommandLine {
    bool FromEnd = false;      // --from-end: find the end record only by the search from the end
    bool Quiet = false;        // -q: no credit block, disclaimer or banner line
    bool BannerGiven = false;  // -b FILE: banner mode over the names behind the options, taken literally
    bool Print = false;        // -p: print the comments of the names behind the options, taken literally
    bool Trim = false;         // --trim: bytes behind a comment are cut off, not refused
    bool Utf8 = false;         // --utf-8: the comment is stored as UTF-8
    bool Check = false;        // --check: whether each archive carries the banner; nothing written
    std::string Banner;
    std::string Unknown;  // an option not known, as it was written
    std::vector<std::string> Params;

    EndRecordSearch Search() const { return FromEnd ? EndRecordSearch::FromEnd : EndRecordSearch::WalkChecked; }
};

// The directory search of banner mode: the names matching SearchPattern, handed out in order.
// The directory stays open to the end of the batch, however it ends: the matches are opened
// through it.
struct DirectorySearch {
    std::string SearchPattern;  // the expanded first parameter
    std::string GivenPattern;   // the first parameter as given, for the names in the reports
    DosDirectory Directory;
    std::vector<FoundName> Matches;
    size_t NextMatch = 0;  // the index of the next match to hand out
};

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// Names the next match in the pattern's directory.
void TakeMatch(DirectorySearch& search, ArchiveName& target) {
    auto slash = search.SearchPattern.find_last_of('/');
    const FoundName& match = search.Matches[search.NextMatch++];
    target.ZipName = search.SearchPattern.substr(0, slash + 1) + match.name;
    const auto givenSlash = search.GivenPattern.find_last_of('/');
    target.GivenName =
        (givenSlash == std::string::npos ? "" : search.GivenPattern.substr(0, givenSlash + 1)) + match.name;
    target.Directory = &search.Directory;
    target.Match = match;
}

// Starts the directory search; true when target names its first match. A folder that cannot be
// listed ends the run: which archives it holds is not known.
bool FindFirstArchive(DirectorySearch& search, ArchiveName& target) {
    Listing listing = FindMatches(search.SearchPattern, search.Directory, PendingEnd);
    if (listing.failure) {
        CheckBreak();  // an Interrupted listing: the signal ends the run
        const auto givenSlash = search.GivenPattern.find_last_of('/');
        const std::string given = givenSlash == std::string::npos ? "."
                                  : givenSlash == 0               ? "/"
                                                                  : search.GivenPattern.substr(0, givenSlash);
        WriteText("Unable to read folder ");
        WriteName(listing.folder);
        NewLine();
        ReportSubject(given);
        ReportError(FailureText(listing.failure, "Unable to read folder"));
        EndProgram(2);
    }
    search.Matches = std::move(listing.names);
    search.NextMatch = 0;
    if (search.Matches.empty()) return false;
    TakeMatch(search, target);
    return true;
}

// Banner mode with a wildcard: true when target names the next match.
bool FindNextArchive(DirectorySearch& search, ArchiveName& target) {
    if (search.NextMatch >= search.Matches.size()) return false;
    TakeMatch(search, target);
    return true;
}

// A name that exists as given (a file, not a folder such as "proj" beside proj.zip) is used as
// given; otherwise ".ZIP" is added when the last component holds no ".", the spelling that exists
// winning. A dot in a folder of the path ("my.dir/site") does not count.
void ApplyZipDefault(std::string& zipName) {
    if (FileExists(zipName) && !IsDirectory(zipName)) return;
    if (zipName.find('.', zipName.find_last_of('/') + 1) != std::string::npos) return;
    if (!FileExists(zipName + ".ZIP") && FileExists(zipName + ".zip"))
        zipName += ".zip";
    else
        zipName += ".ZIP";
}

// Names the next archive of the batch: the next literal name behind -b, or the next match of a
// pattern. nextName: the index in the parameters of the next name -b takes.
bool NextArchive(const CommandLine& line, bool pattern, DirectorySearch& search, size_t& nextName,
                 ArchiveName& target) {
    if (line.BannerGiven) {
        if (nextName >= line.Params.size()) return false;
        const std::string& name = line.Params[nextName++];
        target = ArchiveName{ExpandName(name)};
        target.GivenName = name;
        return true;
    }
    return pattern && FindNextArchive(search, target);
}

// An unset variable in a script must not become the working directory's name: the first count
// parameters, the archives, are checked.
void CheckArchiveNames(const std::vector<std::string>& params, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (params[i].empty()) {
            FlushConsole();
            WriteWarning("empty archive name");
            EndProgram(1);
        }
    }
}

// What the options ask for besides a run.
enum class Request { Run, Help, Version, Wrong };

// Takes the banner file of -b; false when one was given before: a second one is a mistake, not an
// override.
bool TakeBanner(CommandLine& line, const std::string& value) {
    if (line.BannerGiven) return false;
    line.BannerGiven = true;
    line.Banner = value;
    return true;
}

// The long options and the short letter each stands for (capitals: the long options without one).
constexpr option LongOptions[] = {
    {"banner", required_argument, nullptr, 'b'}, {"from-end", no_argument, nullptr, 'F'},
    {"print", no_argument, nullptr, 'p'},        {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
    {"trim", no_argument, nullptr, 'T'},         {"utf-8", no_argument, nullptr, 'U'},
    {"check", no_argument, nullptr, 'C'},        {nullptr, 0, nullptr, 0},
};
// "+": the options end at the first parameter (no permutation); ":": a missing file is told apart.
constexpr char ShortOptions[] = "+:b:pqhV";

// Takes the options in front of the parameters, POSIX style (getopt_long): they end at the first
// word that does not begin with "-" (a lone "-" is a parameter) or behind "--"; short ones may be
// grouped, and -b takes the rest of its word or the next word as its file ("--banner=FILE" or
// "--banner FILE"). A long option is known by its whole name only: an abbreviation that would
// mean one today could mean another tomorrow. The rest are the parameters. Wrong: the options
// themselves are wrong, and wrong says how (an option not known, as it was written; -b twice or
// without its file).
Request TakeOptions(const std::vector<std::string>& args, CommandLine& line, std::string& wrong) {
    std::vector<std::string> words{"quorvane"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    opterr = 0;  // the program's own messages, never the C library's
    optind = 0;  // a scan of its own, from the first word (a run in a test may follow another)
    for (;;) {
        int longIndex = -1;
        // The word the next option stands in (getopt_long moves on past a group of short options
        // only once it is done with it); optind 0 asks for a scan from the first word.
        const auto at = static_cast<size_t>(std::max(optind, 1));
        const int letter = getopt_long(argc, argv.data(), ShortOptions, LongOptions, &longIndex);
        if (letter == -1) break;
        const std::string word = at < words.size() ? words[at] : std::string();
        if (longIndex >= 0 && word.substr(2, word.find('=') - 2) != LongOptions[longIndex].name) {
            line.Unknown = word;
            wrong = "unknown option '" + word + "'";
            return Request::Wrong;
        }
        switch (letter) {
            case 'F': line.FromEnd = true; break;
            case 'T': line.Trim = true; break;
            case 'U': line.Utf8 = true; break;
            case 'C': line.Check = true; break;
            case 'q': line.Quiet = true; break;
            case 'p': line.Print = true; break;
            case 'h': return Request::Help;
            case 'V': return Request::Version;
            case 'b':
                if (!TakeBanner(line, optarg)) {
                    wrong = "-b given twice";
                    return Request::Wrong;
                }
                break;
            case ':':  // -b or --banner without its file
                wrong = "-b needs a banner file";
                return Request::Wrong;
            default:
                line.Unknown = word.starts_with("--") ? word : std::string("-") + static_cast<char>(optopt);
                wrong = "unknown option '" + line.Unknown + "'";
                return Request::Wrong;
        }
    }
    line.Params.assign(words.begin() + optind, words.end());
    return Request::Run;
}

// What is wrong with the options taken together and the parameters, in the words of the line on
// standard error; empty when nothing is.
std::string WrongParameters(const CommandLine& line) {
    const size_t count = line.Params.size();
    if (line.Print && line.BannerGiven) return "-p takes no banner";
    if (line.Check && line.Print) return "--check and -p do not go together";
    if (line.Trim && line.Print) return "--trim and -p do not go together";
    if (line.Trim && line.Check) return "--check and --trim do not go together";
    if (line.BannerGiven && count == 0) return "no archive named after -b";
    if (count == 0) return "missing archive name";
    if (!line.BannerGiven && !line.Print && count > 2) return "unexpected parameter '" + line.Params[2] + "'";
    if (line.Check && !line.BannerGiven && count < 2) return "--check needs a banner";
    return {};
}

// Help and version are for reading or for scripts: plain text, no colours.
int WriteLines(const char* const* lines, size_t count) {
    SetConsoleMode(ConsoleMode::Plain);
    for (size_t i = 0; i < count; ++i) WriteLine(lines[i]);
    return 0;
}

// A comment of more rows than the editor holds: refused, the console's line as ever, and on
// standard error how many rows it has and what prints it. Written wherever standard error goes, a
// terminal too: the console's line does not say it.
[[noreturn]] void RefuseTooManyLines(Archive& archive, const StoredComment& stored, const std::string& name) {
    std::string whole;
    FileFailure failure;
    if (!ReadWholeComment(archive, stored, whole, failure)) EndWithLine(TooManyToEdit, 2);  // rows unknown
    WriteName(TooManyToEdit);
    NewLine();
    ReportRunError("quorvane: " + name + ": the comment has " + std::to_string(CommentRowCount(whole)) +
                   " lines; the editor holds " + std::to_string(GridRows) + " (quorvane -p prints it)");
    EndProgram(2);
}

// Edit mode's steps: open the archive and find its comment, then the editor, the write, the close.
// The editor's screen goes before the write, so that what the write tells stands on the shell's.
void EditArchive(const CommandLine& line, const ArchiveName& target) {
    Archive archive;
    StoredComment stored;
    const CommentFound found = FindArchiveComment(archive, target, line.Search(), stored);
    TellArchive(archive.said);
    if (found != CommentFound::Found) return;
    const std::string name = target.GivenName.empty() ? target.ZipName : target.GivenName;
    EditRefusal refusal;
    const EditChoice choice = EditComment(stored, target.ZipName, refusal, line.Utf8);
    if (choice == EditChoice::Refused) {
        if (refusal.tooManyLines) RefuseTooManyLines(archive, stored, name);
        if (refusal.terminalFailed) {
            NewLine();
            ReportRunError(refusal.line);
            EndProgram(2);
        }
        if (refusal.ownLine && WhereX() > 1) NewLine();
        EndWithLine(refusal.line, 2);
    }
    RestoreTerminal();
    if (choice == EditChoice::Save) {
        const int end = WriteComment(archive, stored, WriteMode::Edit, PendingEnd, line.Trim);
        TellArchive(archive.said);
        EndIfAsked(end);
        WriteText(archive.unchanged ? "The comment of " : "Saved the comment of ");
        WriteName(name);
        WriteText(archive.unchanged ? " is unchanged." : ".");
        NewLine();
    }
    const int end = CloseArchive(archive);
    TellArchive(archive.said);
    EndIfAsked(end);
}

// Announces the banner file unless told not to (-q), reads it into lines and says what became
// of its lines; a banner file that cannot be used ends the run.
BannerFile ReadBanner(const std::string& name, bool announce, Grid& lines, CommentForm form) {
    if (announce) {
        WriteText("Reading Banner file ");
        WriteName(BannerFileName(name));
        NewLine();
    }
    BannerFile read = ReadBannerFile(name, lines, PendingEnd, form);
    switch (read.outcome) {
        case BannerFile::Read: break;
        case BannerFile::OpenFailed: CheckIO(read.failure, "Opening"); break;
        case BannerFile::ReadFailed: CheckIO(read.failure, "Reading"); break;
        case BannerFile::TooManyLines:
        case BannerFile::TooLarge:
            // The design's line, and the limit it passed on standard error.
            WriteText(read.outcome == BannerFile::TooManyLines ? TooManyBannerLines : BannerTooLarge);
            NewLine();
            ReportError(read.outcome == BannerFile::TooManyLines
                            ? "more than 10 lines (a banner holds 10, behind a signature line 11)"
                            : "larger than 1 MiB without its end (a banner holds 10 lines of 80 characters)");
            EndProgram(2);
        case BannerFile::NotText:
        case BannerFile::NotUtf16:
            // The reason names the line: a binary file (another archive, taken by a shell glob
            // as the banner) says so at once.
            WriteText(BannerNotText);
            NewLine();
            ReportError(std::string("not text (") +
                        (read.outcome == BannerFile::NotText ? "a NUL byte" : "half a UTF-16 character") + " at line " +
                        std::to_string(read.line) + ")");
            EndProgram(2);
    }
    // A line the comment does not hold as it was written is said on standard error, with the
    // banner file as it was given and the line's number, so that standard output stays as it is.
    for (const BannerWarning& warning : read.warnings) {
        FlushConsole();  // behind the lines printed so far, where both streams go to one place
        WriteWarning(name + ":" + std::to_string(warning.line) + ": " + std::string(warning.what));
    }
    return read;
}

// A comment holding a ZIP record's signature would stand in the search readers make from the end
// for the archive's own records: such a banner is refused before any archive is opened.
void RefuseRecordSignature(const std::string& name, const BannerFile& read, const StoredComment& banner,
                           CommentForm form) {
    size_t at = 0;
    if (!FindRecordSignature(banner, at)) return;
    WriteText(HoldsRecordSignature);
    NewLine();
    const uint8_t* bytes = banner.CommentBuffer.data() + at;
    char kind[8];
    std::snprintf(kind, sizeof kind, "%02X %02X", bytes[2], bytes[3]);
    ReportSubject(name + ":" + std::to_string(RowOfByte(banner, at, form) + read.firstLine - 1));
    ReportError(std::string("holds a ZIP record signature (PK ") + kind + ")");
    EndProgram(2);
}

// The most archives written together, sharing their barriers: enough that a barrier's cost is
// spread thin, few enough that a crash leaves only so many between their old and new comments.
constexpr size_t GroupSize = 256;

// Banner mode: the archive target names and every one after it, taken in groups (ArchiveGroup).
// Each archive's errors and skips are told when its line is done; standard output that cannot be
// written ends the run before the next group: what follows would be lost too.
void StampArchives(const CommandLine& line, bool pattern, DirectorySearch& search, size_t nextName, ArchiveName& target,
                   const StoredComment& banner) {
    const size_t limit = ArchivesOpenAtOnce(GroupSize);
    bool more = true;
    while (more && OutputFailed() == 0) {
        ArchiveGroup group(banner, line.Search(), limit, PendingEnd, line.Trim);
        for (;;) {
            const ArchiveGroup::Taken taken = group.Add(target);
            if (taken == ArchiveGroup::Taken::No) break;  // the next group takes it
            more = NextArchive(line, pattern, search, nextName, target);
            if (!more || taken == ArchiveGroup::Taken::Full) break;
        }
        // Every archive the group wrote is named, and every failure told, before a signal that
        // comes meanwhile ends the run. The group's lines go out together: standard output that
        // cannot be written ends the run here, before the next group.
        DeferBreaks(true);
        const int end = group.Finish(TellBatchArchive);
        FlushConsole();
        DeferBreaks(false);
        EndIfAsked(end);
        CheckBreak();
    }
}

// Check mode: whether each archive, the one target names and every one after it, carries the
// banner (CarriesComment), each opened only to read, nothing written. Returns the exit status: 2
// after an error, else 4 when an archive differs, else 3 after a skip, else 0.
int CheckArchives(const CommandLine& line, bool pattern, DirectorySearch& search, size_t nextName, ArchiveName& target,
                  const StoredComment& banner) {
    bool differs = false;
    size_t checked = 0;
    for (bool more = true; more && OutputFailed() == 0; more = NextArchive(line, pattern, search, nextName, target)) {
        target.ReadOnly = true;
        Archive archive;
        StoredComment stored;
        if (FindArchiveComment(archive, target, line.Search(), stored) == CommentFound::Found) {
            differs |= !CarriesComment(archive, banner);
            CloseArchive(archive);  // only read: a failed close is of no interest
        }
        TellBatchArchive(archive.said);
        if (++checked % GroupSize == 0) FlushConsole();  // as a batch's groups: a broken output ends it
    }
    const int status = ReportedStatus();
    return status == 2 ? 2 : differs ? 4 : status;
}

int RunProgram(const std::vector<std::string>& args) {
    CommandLine line;
    std::string wrong;
    Request request = TakeOptions(args, line, wrong);
    if (request == Request::Help) return WriteLines(HelpLines, std::size(HelpLines));
    if (request == Request::Version) return WriteLines(&VersionLine, 1);
    if (request == Request::Run) wrong = WrongParameters(line);
    // Print mode writes nothing but the comments: no credit, no disclaimer.
    if (wrong.empty() && line.Print) {
        CheckArchiveNames(line.Params, line.Params.size());
        return PrintComments(line.Params, line.Search());
    }
    const size_t paramCount = line.Params.size();
    const bool bannerMode = line.BannerGiven || paramCount == 2;
    // Outside the editor the lines are plain text, on a terminal as in a pipe: they show in the
    // terminal's own colours.
    if (!wrong.empty() || bannerMode) SetConsoleMode(ConsoleMode::Plain);
    TextColor(LightGrey);
    TextBackground(Black);
    if (!line.Quiet) {
        NewLine();
        WriteLine(CreditLines[0]);
        WriteLine(CreditLines[1]);
        NewLine();
    }
    if (!wrong.empty()) {
        if (!line.Unknown.empty()) {
            WriteText("Unknown option: ");
            WriteName(line.Unknown);
            NewLine();
        }
        // The syntax text on standard output; what was wrong on standard error, for scripts and
        // for output sent elsewhere.
        ReportNote("quorvane: " + wrong);
        ReportNote(SyntaxLines[std::size(SyntaxLines) - 1]);
        for (const char* text : SyntaxLines) WriteLine(text);
        EndProgram(1);
    }
    CheckArchiveNames(line.Params, line.BannerGiven ? paramCount : 1);
    const CommentForm form = line.Utf8 ? CommentForm::Utf8 : CommentForm::Cp437;
    // A "*" or "?" makes a pattern of the first of two parameters; -b takes every name literally.
    const bool pattern = !line.BannerGiven && bannerMode && HasWildcard(line.Params[0]);
    ArchiveName target{ExpandName(line.Params[0])};
    size_t nextName = 1;
    const std::string expanded = target.ZipName;
    DirectorySearch search;
    StoredComment banner;
    if (bannerMode) {
        if (!line.Quiet && !line.Check) ShowDisclaimer();  // a check writes nothing
        TextColor(LightGrey);
        Grid bannerLines;
        const std::string& bannerName = line.BannerGiven ? line.Banner : line.Params[1];
        ReportSubject(bannerName);
        const BannerFile read = ReadBanner(bannerName, !line.Quiet, bannerLines, form);
        banner = line.Utf8 ? BuildUtf8Comment(bannerLines) : BuildComment(bannerLines);
        RefuseRecordSignature(bannerName, read, banner, form);
        search.SearchPattern = target.ZipName;
        search.GivenPattern = line.Params[0];
        if (pattern) {
            if (!FindFirstArchive(search, target)) {
                WriteText("No match found to ");
                WriteName(search.SearchPattern);
                NewLine();
                ReportNote("quorvane: " + line.Params[0] + ": No match found");
                EndProgram(1);
            }
        } else if (!line.BannerGiven) {
            ApplyZipDefault(target.ZipName);
        }
    } else {
        ApplyZipDefault(target.ZipName);
    }
    // The name as given, with the default extension when it was added.
    if (target.Directory == nullptr)
        target.GivenName = line.Params[0] + target.ZipName.substr(std::min(expanded.size(), target.ZipName.size()));
    // What was said so far goes out before the first archive is touched: standard output that
    // cannot be written ends the run before anything is written.
    FlushConsole();
    if (OutputFailed() != 0) return ReportedStatus();
    if (bannerMode && line.Check) return CheckArchives(line, pattern, search, nextName, target, banner);
    if (bannerMode)
        StampArchives(line, pattern, search, nextName, target, banner);
    else if (OutputFailed() == 0)
        EditArchive(line, target);
    return ReportedStatus();
}

}  // namespace

int RunQuorvane(const std::vector<std::string>& args) {
    InitConsole();
    InitKeyboard();
    ResetReports();
    int code = 0;
    try {
        code = RunProgram(args);
    } catch (const ProgramExit& exit) {
        code = exit.code;
    }
    FlushConsole();
    RestoreTerminal();
    ReleaseSignals();  // held when the end came in the middle of a write
    DeferBreaks(false);
    // Output that did not reach standard output is a failed run, as for cat and ls; a reader that
    // went away (a broken pipe: "| head") ends it quietly, with the same code. Ctrl-C and the
    // signals keep their codes.
    if (const int failed = OutputFailed(); failed != 0 && (code <= 1 || code == 3 || code == 4)) {
        if (failed != EPIPE) ReportNote(std::string("quorvane: standard output: ") + std::strerror(failed));
        code = 2;
    }
    WriteReports();  // in edit mode only now, with the terminal restored
    return code;
}
