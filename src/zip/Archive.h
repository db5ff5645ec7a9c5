// Reading an archive's comment and rewriting it in place.
#pragma once
#include <cstdint>
#include <string>

#include "comment/Lines.h"
#include "files/Files.h"

// How the end record is found: by the walk over the headers from the first byte checked against
// the search back from the end of the file (the default), or by that search alone (--from-end).
enum class EndRecordSearch { WalkChecked, FromEnd };
// Who asks for the write: banner mode goes on with the next archive after a refusal, edit mode
// ends the program.
enum class WriteMode { Banner, Edit };

// The archive being processed, one at a time: open from FindArchiveComment to CloseArchive.
struct Archive {
    DosFile ArchiveFile;
    uint64_t CommentFieldOffset = 0;  // the comment-length field; 0: not found
    uint16_t StoredLength = 0;        // the comment's length as the archive holds it, before any write
    bool written = false;             // a write was begun: a failed close is a failed write
    bool announced = false;           // banner mode: "Updating" ended the archive's line
};

// What FindArchiveComment found.
enum class CommentFound {
    Found,     // the archive is open and its comment read
    NotFound,  // "Unable to find comment.": the search did not reach the archive's end record
    Skipped,   // another message ended the line (in use, cut short); the archive is closed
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
// Writes comment as the archive's comment, in place, with the signals held meanwhile. Refused when
// the archive changed since it was opened ("Changed while being read.") or when a longer comment
// would cover bytes behind the old one that are not zero ("Data behind the comment."): banner
// mode then skips the archive, edit mode ends with exit code 2; nothing is written either way.
void WriteComment(Archive& archive, const StoredComment& comment, WriteMode mode);
// Closes the archive; once it was written, a failed close ends the program ("Unable to write to
// file", exit code 2): the bytes may never have reached it.
void CloseArchive(Archive& archive);
