#include "zip/Archive.h"

#include <algorithm>

#include "comment/Lines.h"
#include "console/CheckIO.h"
#include "console/Console.h"
#include "console/Process.h"
#include "console/Session.h"
#include "driver/Driver.h"
#include "zip/Locator.h"

DosFile ArchiveFile;
uint64_t CommentFieldOffset = 0;
int CommentsNotFound = 0;

namespace {

const char* const InUse = "In use by another program.";
const char* const ChangedMeanwhile = "Changed while being read.";
const char* const DataBehind = "Data behind the comment.";
const char* const UnableToWrite = "Unable to write to file";
const char* const ErrorReading = "Error reading file...";

uint16_t StoredLength = 0;    // the comment's length as the archive holds it, before any write
bool ArchiveWritten = false;  // a write to the archive was begun: a failed close is a failed write
bool Announced = false;       // banner mode: "Updating" ended the archive's line

void CloseQuietly() {
    if (ArchiveFile.fd >= 0) CloseFile(ArchiveFile);
    IOResult();  // a failed close of an archive that was not written is ignored
}

void Skip(const char* message) {
    WriteText(message);
    NewLine();
    CloseQuietly();
}

// Reads the stored comment: its first bytes into CommentBuffer, any bytes beyond the buffer only
// counted, so that the buffer is never overrun. True when every byte is there.
bool ReadStoredComment() {
    uint32_t kept = CommentLength < CommentBufferSize ? CommentLength : CommentBufferSize;
    if (ReadFile(ArchiveFile, CommentBuffer.data(), kept) != kept) return false;
    uint32_t rest = CommentLength - kept;
    uint8_t scratch[4096];
    while (rest > 0) {
        uint32_t part = rest < sizeof scratch ? rest : sizeof scratch;
        if (ReadFile(ArchiveFile, scratch, part) != part) return false;
        rest -= part;
    }
    return true;
}

// Takes the stored comment from the walk's window, which mostly holds the end record and the
// comment behind it already: no read is needed then. False when the window does not hold it all.
bool TakeCommentFromWindow() {
    const uint8_t* field = WindowBytes(CommentFieldOffset, 2);
    if (field == nullptr) return false;
    uint16_t length = static_cast<uint16_t>(field[0] | (field[1] << 8));
    const uint8_t* text = WindowBytes(CommentFieldOffset + 2, length);
    if (text == nullptr) return false;
    CommentLength = length;
    std::copy_n(text, std::min<uint32_t>(length, CommentBufferSize), CommentBuffer.begin());
    return true;
}

// Banner mode: "Updating  " ends the archive's line, once, before anything else is said about the
// write. It is written after the bytes (or before a failure's message), so that nothing stands
// between the second look at the archive and the first write.
void AnnounceUpdate() {
    if (ParamCount() <= 1 || Announced) return;
    Announced = true;
    WriteText("Updating  ");
    NewLine();
    ClrEol();
}

// A write that came up short: what it added behind the archive's old end is cut off again, so
// that no partial comment trails the archive.
[[noreturn]] void WriteFailed(uint64_t originalSize) {
    if (ArchiveFile.size > originalSize) {
        TruncateFile(ArchiveFile, originalSize);
        IOResult();
    }
    AnnounceUpdate();
    WriteText(UnableToWrite);
    NewLine();
    EndProgram(2);
}

void SeekForWrite(uint64_t pos) {
    SeekFile(ArchiveFile, pos);
    uint16_t code = IOResult();
    if (code != 0) AnnounceUpdate();
    CheckIOCode(code, "Seeking...");
}

// Why the comment that BuildComment made may not be written now, or nullptr. A longer comment
// would cover what lies behind the old one: zero padding (a writer to a pipe pads its last block)
// may go, anything else stays where it is, and the archive is left alone. The archive must still
// be as it was read: a writer that takes no lock may have changed it since. A read or a look
// that fails is a failed read of the archive, as when its comment cannot be read.
const char* WriteRefusal() {
    const uint64_t oldEnd = CommentFieldOffset + 2 + StoredLength;
    const uint64_t newEnd = CommentFieldOffset + 2 + CommentLength;
    if (newEnd > oldEnd && ArchiveFile.size > oldEnd) {
        const auto covered = static_cast<uint32_t>(std::min(newEnd, ArchiveFile.size) - oldEnd);
        uint8_t read[CommentBufferSize];
        const uint8_t* behind = WindowBytes(oldEnd, covered);
        if (behind == nullptr) {
            if (ReadAt(ArchiveFile, oldEnd, read, covered) != covered) {
                // Short without a failure: the file is shorter than it was when it was opened.
                return IOResult() != 0 ? ErrorReading : ChangedMeanwhile;
            }
            behind = read;
        }
        if (!std::all_of(behind, behind + covered, [](uint8_t b) { return b == 0; })) return DataBehind;
    }
    if (!FileUnchanged(ArchiveFile)) return IOResult() != 0 ? ErrorReading : ChangedMeanwhile;
    return nullptr;
}

// The write stops without another byte: the message ends the archive's line in banner mode (the
// run goes on); in edit mode the save is refused, the message staying on the editor's last row.
void StopWrite(const char* why) {
    WriteText(why);
    if (ParamCount() <= 1) EndProgram(2);
    NewLine();
    ReleaseSignals();
}

// The barrier, with a look at the archive on either side: it takes milliseconds, time enough for
// a writer that takes no lock to write meanwhile, and what that writer wrote must be neither
// written over nor cut off. False when the archive changed meanwhile; a failed look, like a failed
// barrier, is a failed write.
bool SyncUnchanged(uint64_t originalSize) {
    if (!RenewFileState(ArchiveFile)) {
        if (IOResult() != 0) WriteFailed(originalSize);
        return false;
    }
    if (!SyncFile(ArchiveFile)) WriteFailed(originalSize);
    if (!FileUnchanged(ArchiveFile)) {
        if (IOResult() != 0) WriteFailed(originalSize);
        return false;
    }
    return true;
}

}  // namespace

void ProcessArchive() {
    WriteText("Scanning ");
    WriteName(ZipName);
    WriteText(",  ");
    ArchiveWritten = Announced = false;
    OpenArchiveFile(ArchiveFile, ZipName, ZipListedRegular);
    uint16_t code = IOResult();
    if (code == SharingViolation) return Skip(InUse);
    CheckIOCode(code, "Opening");
    CommentFieldOffset = FromEnd ? FindCommentFromEnd(ArchiveFile) : FindComment(ArchiveFile);
    if (CommentFieldOffset == 0) {
        ++CommentsNotFound;
        return Skip("Unable to find comment.");
    }
    if (!TakeCommentFromWindow()) {
        SeekFile(ArchiveFile, CommentFieldOffset);
        CheckIO("Seeking");
        uint8_t field[2];
        if (ReadFile(ArchiveFile, field, 2) != 2) return Skip(ErrorReading);
        CommentLength = static_cast<uint16_t>(field[0] | (field[1] << 8));
        SeekFile(ArchiveFile, CommentFieldOffset + 2);
        CheckIO("Seeking");
        if (!ReadStoredComment()) return Skip(ErrorReading);
    }
    StoredLength = CommentLength;
    // The editor cannot show a comment longer than its buffer; refusing it, with the archive
    // untouched, drops no byte the user has not seen. Banner mode does not use the old comment.
    if (CommentLength > CommentBufferSize && ParamCount() <= 1) {
        WriteText("Too many lines to edit.");
        NewLine();
        EndProgram(2);
    }
    UpdateComment();
    CloseFile(ArchiveFile);
    // Once the archive was written, a failed close may mean that the bytes never reached it (a
    // network file system reports a failed write-back here).
    if (IOResult() != 0 && ArchiveWritten) {
        WriteText(UnableToWrite);
        NewLine();
        EndProgram(2);
    }
}

void WriteComment() {
    BuildComment();
    ClrEol();
    // Held from here to the end of the write: no signal stops the program between the comment
    // and its length. One that came before is acted on now, before anything is written.
    HoldSignals();
    CheckBreak();
    if (const char* refusal = WriteRefusal()) return StopWrite(refusal);
    ArchiveWritten = true;
    const uint64_t originalSize = ArchiveFile.size;
    const uint64_t oldEnd = CommentFieldOffset + 2 + StoredLength;
    // The comment bytes go first and the length after them: a write that comes up short then
    // leaves the old length in front of bytes that exist, and readers still accept the archive.
    // Of the bytes, those that grow the file go first: when they do not fit (disk full, a size
    // limit) the file is cut back and the archive is as it was, the old comment untouched.
    // Where the size changes, a barrier (SyncFile) orders the disk's copy, so that even after a
    // power loss the length never claims more bytes than the file holds: the grown bytes and the
    // new size are on the disk before the new length, and the new length before the cut. When
    // another writer changed the archive during a barrier, the write stops there: the old length
    // still fits the bytes behind it, and so does the new one (its tail not cut off).
    uint64_t start = CommentFieldOffset + 2;
    uint32_t inPlace = originalSize > start ? uint32_t(std::min<uint64_t>(CommentLength, originalSize - start)) : 0;
    if (CommentLength > inPlace) {
        SeekForWrite(start + inPlace);
        uint32_t growth = CommentLength - inPlace;
        if (WriteFile(ArchiveFile, CommentBuffer.data() + inPlace, growth) != growth) WriteFailed(originalSize);
        if (!SyncUnchanged(originalSize)) return StopWrite(ChangedMeanwhile);
    }
    if (inPlace > 0) {
        SeekForWrite(start);
        if (WriteFile(ArchiveFile, CommentBuffer.data(), inPlace) != inPlace) WriteFailed(originalSize);
    }
    SeekForWrite(CommentFieldOffset);
    uint8_t field[2] = {static_cast<uint8_t>(CommentLength & 0xFF), static_cast<uint8_t>(CommentLength >> 8)};
    if (WriteFile(ArchiveFile, field, 2) != 2) WriteFailed(originalSize);
    // A shorter comment that ended the file must not leave the old one's tail behind it: readers
    // warn about data after the archive, or refuse it. Data that lay behind the comment stays.
    if (CommentLength < StoredLength && oldEnd == ArchiveFile.size) {
        if (!SyncUnchanged(originalSize)) return StopWrite(ChangedMeanwhile);
        if (!TruncateFile(ArchiveFile, CommentFieldOffset + 2 + CommentLength)) WriteFailed(originalSize);
    }
    AnnounceUpdate();
    ReleaseSignals();
    CheckBreak();  // a signal that came during the write ends the program now
}

void CloseArchiveIfOpen() {
    if (ArchiveFile.fd >= 0) CloseQuietly();
}
