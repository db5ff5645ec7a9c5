// Reading an archive's comment and rewriting it in place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comment/Lines.h"
#include "files/Files.h"
#include "zip/Locator.h"

// How the end record is found: by the walk over the headers from the first byte checked against
// the search back from the end of the file (the default), or by that search alone (--from-end).
enum class EndRecordSearch { WalkChecked, FromEnd };
// Who asks for the write: banner mode goes on with the next archive after a refusal, edit mode
// ends the program.
enum class WriteMode { Banner, Edit };

// One piece of what the run tells of an archive: its console line and its reports for standard
// error, in order. zip/ prints nothing; the driver tells each archive's pieces once its part of
// the work is done (a group's in the order it finished them).
struct Said {
    enum Kind {
        Text,      // text on the archive's line
        Name,      // a file name on it, shown so that no byte of it acts on a terminal
        Line,      // the line ends
        ClearEol,  // the rest of the line is cleared (on a terminal)
        Subject,   // the file the reports that follow are about
        Failed,    // a call failed: "ERROR (#code) TEXT file." on a line of its own, and an error
                   // report in the system's words ("TEXT failed" when it has none)
        Error,     // an error report: the failure's words, or the text
        Skip,      // a skip report: the text
        Warning,   // a report that counts as neither: the text
    };
    Kind kind;
    std::string text;
    FileFailure failure{};
};

// The archive being processed: open from FindArchiveComment to CloseArchive.
struct Archive {
    DosFile ArchiveFile;
    ReadWindow Window;                        // the bytes its search read, until its write has taken what it needs
    uint64_t CommentFieldOffset = 0;          // the comment-length field; 0: not found
    uint16_t StoredLength = 0;                // the comment's length as the archive holds it, before any write
    std::string Stored;                       // its first bytes (CommentBufferSize at most), as it holds them
    uint64_t FoundFromEnd = 0;                // the field the search from the end found, as readers find it (0: none)
    bool Shifted = false;                     // the walk found the end record with bytes in front not lining up
    int Shiftable = 0;                        // signatures behind the one found that a write could make readers take
    const DosDirectory* Directory = nullptr;  // the name it was opened by: a match in the directory,
    std::string Name;                         // or a full path (links followed)
    bool written = false;                     // a write was begun: a failed close is a failed write
    bool unchanged = false;                   // the write found the comment already there and wrote nothing
    bool announced = false;                   // banner mode: "Updating" ended the archive's line
    std::vector<Said> said;                   // what is to be told of it, not yet told
};

// What FindArchiveComment found.
enum class CommentFound {
    Found,     // the archive is open and its comment read
    NotFound,  // "Unable to find comment.": the search did not reach the archive's end record
    InUse,     // "In use by another program.": another open of it holds its lock; the archive is closed
    Skipped,   // another message ended the line (cut short, changed); the archive is closed
    Failed,    // a call failed (open, lock, seek, read): its error ended the line; the archive is closed
};

// The archive to process: a name given as it is, opened by its path and followed through links;
// or a match of a directory search, opened through the directory that listed it, never through
// a link.
struct ArchiveName {
    std::string ZipName;                      // the full path, as the "Scanning" line shows it
    std::string GivenName{};                  // as given (a match: the pattern's folder and its name)
    const DosDirectory* Directory = nullptr;  // a match: the directory that listed it, held open
    FoundName Match{};                        // a match: its entry in Directory
    bool ReadOnly = false;                    // opened only to read its comment: not locked, never written
};

// Says the "Scanning" line, opens and locks the archive, finds its end record and reads its
// comment into stored. An archive another program holds locked is skipped ("In use by another
// program."), and so is a match that became a link since it was listed ("Changed while being
// read."); one whose comment cannot be found or read is skipped too, the reason ending its line,
// and so is one whose walk and search from the end find different end records ("End records
// disagree."). An archive to be written that a signature covers (an APK signing block in front
// of its central directory, a whole-file signature in its comment) is skipped too ("Signed: a new
// comment breaks the signature."): no option stamps it.
CommentFound FindArchiveComment(Archive& archive, const ArchiveName& name, EndRecordSearch search,
                                StoredComment& stored);
// The whole comment as the archive holds it, however long (StoredComment keeps only the first
// bytes), for an archive FindArchiveComment found; false, with the failure of the read when a call
// failed, when it cannot be read.
bool ReadWholeComment(Archive& archive, const StoredComment& stored, std::string& bytes, FileFailure& failure);
// Whether the archive, which FindArchiveComment found, holds comment already, byte for byte, with
// nothing behind it: exactly when a stamp with it would say "Unchanged". Its line ends "Carries
// the banner" or "Differs". Nothing is written.
bool CarriesComment(Archive& archive, const StoredComment& comment);
// Writes comment as the archive's comment, in place, with the signals held while bytes are written
// (not while a barrier waits). Refused when the archive changed since it was opened ("Changed
// while being read.") or when a longer comment would cover bytes behind the old one that are
// neither zero nor the new comment's own ("Data behind the comment.", unless trim cuts them off),
// and when readers that search from the end would find another end record after the write ("End
// records disagree."): banner mode then skips the archive, edit mode ends with exit code 2;
// nothing is written either way. The comment the archive holds already, ending the file, is not
// written again ("Unchanged"). After the write, the archive's name must still name the file that
// was written ("Changed while being read." else). pending is asked at the safe points before and
// after the write. Returns the exit code the run is to end with now (a refusal in edit mode, a
// failed write: 2; a signal), 0 to go on. Edit mode's write; banner mode writes through
// ArchiveGroup.
int WriteComment(Archive& archive, const StoredComment& comment, WriteMode mode, StopCheck pending, bool trim = false);
// Whether the name the archive was opened by still names the file that is open.
bool StillNamed(const Archive& archive);
// Closes the archive; once it was written, a failed close ends the run with 2 ("Unable to write to
// file"): the bytes may never have reached it. Returns that code, or 0.
int CloseArchive(Archive& archive);

// Tells what is to be told of an archive (the driver's); false when standard output can no longer
// be written: what follows would be lost too.
using ArchiveTeller = bool (*)(std::vector<Said>& said);

// Banner mode over a batch: the archives are taken in groups, and the writes of a group share their
// barriers. Add scans an archive and writes the bytes that grow it; Finish makes one barrier over
// every file that grew, writes the bytes in place and the lengths, makes one barrier over the
// files that shrink, cuts them, and then closes each archive and tells its line and reports, in
// order. A failure or a signal in the middle of a group ends the run at that archive: those
// before it are completed, those after it put back as they were, their lines never told.
class ArchiveGroup {
public:
    // pending: asked at each safe point (before each archive, before each write, after the writes).
    // trim: bytes behind a comment are cut off rather than refused.
    ArchiveGroup(const StoredComment& banner, EndRecordSearch search, size_t limit, StopCheck pending,
                 bool trim = false);
    ~ArchiveGroup();
    ArchiveGroup(const ArchiveGroup&) = delete;
    ArchiveGroup& operator=(const ArchiveGroup&) = delete;
    // Whether Add took the archive: Full, it did and the group can take no more, or it came to its
    // end; No, it is one of the group's archives already (named twice): the next group takes it.
    enum class Taken { Yes, Full, No };
    Taken Add(const ArchiveName& name);
    // Completes the group as above, telling each archive through tell. Returns the exit code of an
    // end that came during it (a failed write: 2; a signal), 0 when the run goes on.
    int Finish(ArchiveTeller tell);

    struct Member;

private:
    void End(size_t at, int code);
    size_t Live() const;
    template <typename Step>
    void EachLive(Step step);
    void Barrier(bool cuts);
    bool Holds(const ArchiveName& name) const;
    void PutBackFrom(size_t first);

    const StoredComment& banner_;
    EndRecordSearch search_;
    size_t limit_;
    StopCheck pending_;
    bool trim_;
    std::vector<std::unique_ptr<Member>> members_;
    StoredComment scratch_;  // what FindArchiveComment reads, unused in banner mode
    int ended_ = 0;          // the exit code of the end that came during the group
    size_t endAt_ = 0;       // the archive at which it came
};
