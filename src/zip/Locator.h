// Finding the archive comment: by walking the headers forward from the first byte (the default),
// or by a search back from the end of the file, the way readers find it (--from-end).
#pragma once
#include <cstdint>
#include <vector>

#include "files/Files.h"

// The walk reads the archive through a window of its own, this many bytes at a time: a header
// inside bytes already read costs no system call. (64 KiB measured fastest of 4 to 256 KiB:
// smaller windows cost more reads, larger ones more copying than they save; see BENCHMARKS.md.)
constexpr uint32_t WindowSize = 64 * 1024;
// After a step that jumped far past the window the entries here are large, and the next header
// is likely far again: then a small read does, instead of copying a whole window for one header.
constexpr uint32_t SmallWindowSize = 4 * 1024;
// The search from the end looks for the end record in the file's last bytes: the 22 bytes of the
// record and the longest comment behind it.
constexpr uint32_t TailSize = 22 + 65535;

// The bytes of one archive that its search read, kept with that archive: the walk's window, or
// the tail the search from the end read (with room for a zip64 locator in front of its first byte).
// The caller takes the comment, and the bytes a write puts back, from it without reading again.
class ReadWindow {
public:
    ReadWindow();
    ~ReadWindow();
    ReadWindow(const ReadWindow&) = delete;
    ReadWindow& operator=(const ReadWindow&) = delete;
    ReadWindow(ReadWindow&&) noexcept;
    ReadWindow& operator=(ReadWindow&&) noexcept;

    // The count bytes at pos, when the bytes read hold them all; nullptr otherwise.
    const uint8_t* Bytes(uint64_t pos, uint32_t count) const;
    // Gives the buffer back; the window then holds nothing until the next search.
    void Release();

    // Up to want bytes at pos: reads a new window from pos when the one held stops short of them
    // and the file goes on (at most most bytes, when given). How many it holds, fewer only where
    // the file ends or a read failed.
    uint32_t Fetch(DosFile& archive, uint64_t pos, uint32_t want, FileFailure& failure, uint32_t most = 0);
    uint8_t* Buffer();  // room for the largest window; the search from the end fills it itself

    uint64_t start = 0;
    uint32_t length = 0;  // how many the last read got
    bool atEnd = false;   // that read came short: the file ends where the window does

private:
    uint8_t* bytes_ = nullptr;
};

// Why the search from the end found no end record that is the archive's own, told by the record
// nearest the end of the file.
enum class EndRecordProblem {
    None,
    NoEndRecord,            // none at all: no ZIP archive
    SplitArchive,           // its disk numbers are not 0: a part of a split archive
    DirectoryDoesNotAddUp,  // the central directory it names would end behind it
    MisalignedFront,        // bytes in front, but the directory does not line up with them
    BytesBehind,            // bytes in front, and bytes behind the comment too
};
// The reason as standard error gives it.
const char* ProblemText(EndRecordProblem problem);

// What a search for the end record found.
struct EndRecordFound {
    uint64_t field = 0;      // the end record's comment-length field (the record's position + 20); 0: none
    bool ambiguous = false;  // two records, and which is the archive's cannot be told (see below)
    FileFailure failure{};   // a read failed: nothing found can be trusted
    uint64_t shift = 0;      // bytes in front of the archive that its offsets do not count
    uint64_t directory = 0;  // where its central directory starts in the file
    EndRecordProblem problem = EndRecordProblem::NoEndRecord;  // why none was found
    uint64_t fromEnd = 0;   // the default's: the field the search from the end found (0: none)
    bool cutShort = false;  // the file held fewer bytes than it did when opened (the search read less)
    int shiftable = 0;      // the records seen that bytes in front could make the archive's, by where the file ends
};

// The walk from start (the first local header: byte 0, or behind bytes in front): the
// comment-length field of the archive's own end record, or 0 when the walk cannot reach it.
// shift: the bytes in front, which the archive's offsets do not count. Positions are 64-bit: the
// walk never wraps. A failed read ends the walk with 0.
EndRecordFound FindComment(DosFile& archive, ReadWindow& window, uint64_t start = 0, uint64_t shift = 0);

// Where the walk will find its headers, known before it starts from the central directory of the
// record the search from the end found: the walk then reads a header's worth where the next header
// stands far, takes from the tail the search read what lies there, and the reads it needs are asked
// of the system together first (on a cold cache the disk sees them at once).
struct WalkPlan {
    const ReadWindow* tail = nullptr;  // the search's window, holding the file's tail
    std::vector<uint64_t> headers;     // the local headers' places in the file, ascending, and the directory's
};
EndRecordFound FindComment(DosFile& archive, ReadWindow& window, uint64_t start, uint64_t shift, const WalkPlan& plan);
// The same found from the end: the last end record in the file's last TailSize bytes that is
// consistent: it, or the zip64 end record its locator names, closes a central directory ending
// right in front of it, in this file; or, for an archive with bytes in front (a self-extractor's
// stub, a header of its own) whose offsets do not count them, the directory its fields name lies
// moved by those bytes, holds exactly its headers back to back up to the record, its first header
// names a local header that names the same file, the disk numbers are 0, and nothing but the
// comment follows the record. 0 when there is none (problem says why), and when one consistent
// record lies inside the comment of another: which of them is the archive's cannot be told
// (ambiguous). Reads the tail once (unless the walk's last read holds it already), a zip64 end
// record lying before it, and, with bytes in front, the central directory.
EndRecordFound FindCommentFromEnd(DosFile& archive, ReadWindow& window);
// The search from the end over the file as a write of the comment (length bytes) at the field
// will leave it, cut behind the comment when cuts: what it finds, that the write may be checked to
// leave readers the same end record. held: bytes of the file read already (the search's window).
EndRecordFound SearchAfterWrite(DosFile& archive, const ReadWindow& held, uint64_t field, const uint8_t* comment,
                                uint16_t length, bool cuts);
// The default: the walk, checked against the search from the end. The record both find, or the
// one only one of them finds; 0 and ambiguous when they find records at different places or the
// search cannot tell which record is the archive's; 0 when neither finds one. Where the walk from
// byte 0 finds none but the search does, the walk starts again at the first local header (behind
// bytes in front) and must find the same.
EndRecordFound FindCommentChecked(DosFile& archive, ReadWindow& window);
