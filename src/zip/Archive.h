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

// How the end record is found: by the walk over the headers from the first byte checked against
// the search back from the end of the file (the default), or by that search alone (--from-end).
enum class EndRecordSearch { WalkChecked, FromEnd };
// Who asks for the write: banner mode goes on with the next archive after a refusal, edit mode
// ends the program.
enum class WriteMode { Banner, Edit };

// A piece of an archive's line, or of its reports, kept until the archive's part of its group is
// done: the lines of a group come out in order, each archive's failure under its own line.
struct Said {
    enum Kind { Text, Name, Line, ClearEol, Subject, Error, Skip };
    Kind kind;
    std::string text;
};

// The archive being processed: open from FindArchiveComment to CloseArchive.
struct Archive {
    DosFile ArchiveFile;
    uint64_t CommentFieldOffset = 0;  // the comment-length field; 0: not found
    uint16_t StoredLength = 0;        // the comment's length as the archive holds it, before any write
    bool written = false;             // a write was begun: a failed close is a failed write
    bool announced = false;           // banner mode: "Updating" ended the archive's line
    bool deferred = false;            // its line and reports wait in said (see Said)
    std::vector<Said> said;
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

// Prints the "Scanning" line, opens and locks the archive, finds its end record and reads its
// comment into stored. An archive another program holds locked is skipped ("In use by another
// program."), and so is a match that became a link since it was listed ("Changed while being
// read."); one whose comment cannot be found or read is skipped too, the reason ending its line,
// and so is one whose walk and search from the end find different end records ("End records
// disagree.").
CommentFound FindArchiveComment(Archive& archive, const ArchiveName& name, EndRecordSearch search,
                                StoredComment& stored);
// The whole comment as the archive holds it, however long (StoredComment keeps only the first
// bytes), for an archive FindArchiveComment found; false when it cannot be read.
bool ReadWholeComment(Archive& archive, const StoredComment& stored, std::string& bytes);
// Writes comment as the archive's comment, in place, with the signals held while bytes are written
// (not while a barrier waits). Refused when the archive changed since it was opened ("Changed
// while being read.") or when a longer comment would cover bytes behind the old one that are
// neither zero nor the new comment's own ("Data behind the comment."): banner mode then skips the
// archive, edit mode ends with exit code 2; nothing is written either way. Edit mode's write; banner
// mode writes through ArchiveGroup.
void WriteComment(Archive& archive, const StoredComment& comment, WriteMode mode);
// Closes the archive; once it was written, a failed close ends the program ("Unable to write to
// file", exit code 2): the bytes may never have reached it.
void CloseArchive(Archive& archive);

// Banner mode over a batch: the archives are taken in groups, and the writes of a group share their
// barriers. Add scans an archive and writes the bytes that grow it; Finish makes one barrier over
// every file that grew, writes the bytes in place and the lengths, makes one barrier over the
// files that shrink, cuts them, and then writes each archive's line and reports, in order, and
// closes it. A failure or a signal in the middle of a group ends the run at that archive: those
// before it are completed, those after it put back as they were, their lines never written.
class ArchiveGroup {
public:
    ArchiveGroup(const StoredComment& banner, EndRecordSearch search, size_t limit);
    ~ArchiveGroup();
    ArchiveGroup(const ArchiveGroup&) = delete;
    ArchiveGroup& operator=(const ArchiveGroup&) = delete;
    // Whether Add took the archive: Full, it did and the group can take no more, or it came to its
    // end; No, it is one of the group's archives already (named twice): the next group takes it.
    enum class Taken { Yes, Full, No };
    Taken Add(const ArchiveName& name);
    // Completes the group as above; an end that came during it (a failed write: 2; a signal) ends
    // the program here, once the lines are written.
    void Finish();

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
    std::vector<std::unique_ptr<Member>> members_;
    StoredComment scratch_;       // what FindArchiveComment reads, unused in banner mode
    std::optional<int> ended_{};  // the exit code of the end that came during the group
    size_t endAt_ = 0;            // the archive at which it came
};
