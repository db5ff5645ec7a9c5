#include "zip/Archive.h"

#include <algorithm>
#include <string>
#include <vector>

#include "comment/Lines.h"
#include "console/CheckIO.h"
#include "console/Console.h"
#include "console/Process.h"
#include "console/Report.h"
#include "console/Session.h"
#include "zip/Locator.h"

namespace {

const char* const InUse = "In use by another program.";
const char* const ChangedMeanwhile = "Changed while being read.";
const char* const DataBehind = "Data behind the comment.";
const char* const UnableToWrite = "Unable to write to file";
const char* const ErrorReading = "Error reading file...";
const char* const Disagree = "End records disagree.";
const char* const MayBeDamaged = "The archive may be damaged.";

// The archive is left alone: the message ends its line, and it is closed (a failed close of an
// archive that was not written is of no interest). The failure that led here, if any, goes with
// the archive (the next archive's open must not find it): a call that failed is an error, reported
// in the system's words; without one the archive is skipped for the message's reason.
CommentFound Skip(Archive& archive, const char* message, CommentFound found = CommentFound::Skipped,
                  FileFailure failure = TakeFailure()) {
    WriteText(message);
    NewLine();
    archive.ArchiveFile = DosFile{};
    TakeFailure();
    if (failure.code != 0) {
        ReportError(FailureReason(failure, message));
        return CommentFound::Failed;
    }
    ReportSkip(message);
    return found;
}

// A call on the archive failed: its "ERROR" line ends the archive's line, the archive is closed
// and reported, and the batch goes on with the next.
CommentFound Fail(Archive& archive, const FileFailure& failure, const std::string& label) {
    NewLine();
    WriteText(ErrorLine(failure.code, label));
    NewLine();
    archive.ArchiveFile = DosFile{};
    TakeFailure();
    ReportError(FailureReason(failure, label + " failed"));
    return CommentFound::Failed;
}

// A read or look that came up short: a failed call (kept in failure) or a file that is shorter
// than when it was opened.
const char* ShortRead(FileFailure& failure) {
    failure = TakeFailure();
    return failure.code != 0 ? ErrorReading : ChangedMeanwhile;
}

// Reads the stored comment: its first bytes into the buffer, any bytes beyond the buffer only
// counted, so that the buffer is never overrun. True when every byte is there.
bool ReadStoredComment(DosFile& file, StoredComment& stored) {
    uint32_t kept = std::min<uint32_t>(stored.CommentLength, CommentBufferSize);
    if (ReadFile(file, stored.CommentBuffer.data(), kept) != kept) return false;
    uint32_t rest = stored.CommentLength - kept;
    uint8_t scratch[4096];
    while (rest > 0) {
        uint32_t part = rest < sizeof scratch ? rest : sizeof scratch;
        if (ReadFile(file, scratch, part) != part) return false;
        rest -= part;
    }
    return true;
}

// Takes the stored comment from the walk's window, which mostly holds the end record and the
// comment behind it already: no read is needed then. False when the window does not hold it all.
bool TakeCommentFromWindow(uint64_t field, StoredComment& stored) {
    const uint8_t* bytes = WindowBytes(field, 2);
    if (bytes == nullptr) return false;
    uint16_t length = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    const uint8_t* text = WindowBytes(field + 2, length);
    if (text == nullptr) return false;
    stored.CommentLength = length;
    std::copy_n(text, std::min<uint32_t>(length, CommentBufferSize), stored.CommentBuffer.begin());
    return true;
}

// Banner mode: "Updating  " ends the archive's line, once, when the write begins: after every
// check that may refuse it, before the first byte. A failure's message follows it.
void AnnounceUpdate(Archive& archive, WriteMode mode) {
    if (mode != WriteMode::Banner || archive.announced) return;
    archive.announced = true;
    WriteText("Updating  ");
    NewLine();
    ClrEol();
}

// Why comment may not be written now, or nullptr. A longer comment would cover what lies behind
// the old one: zero padding (a writer to a pipe pads its last block) may go, anything else stays
// where it is, and the archive is left alone. The archive must still be as it was read: a writer
// that takes no lock may have changed it since. A read or a look that fails is a failed read of
// the archive, as when its comment cannot be read.
const char* WriteRefusal(Archive& archive, const StoredComment& comment, FileFailure& failure) {
    DosFile& file = archive.ArchiveFile;
    const uint64_t oldEnd = archive.CommentFieldOffset + 2 + archive.StoredLength;
    const uint64_t newEnd = archive.CommentFieldOffset + 2 + comment.CommentLength;
    if (newEnd > oldEnd && file.size > oldEnd) {
        const auto covered = static_cast<uint32_t>(std::min(newEnd, file.size) - oldEnd);
        uint8_t read[CommentBufferSize];
        const uint8_t* behind = WindowBytes(oldEnd, covered);
        if (behind == nullptr) {
            if (ReadAt(file, oldEnd, read, covered) != covered) {
                return ShortRead(failure);
            }
            behind = read;
        }
        if (!std::all_of(behind, behind + covered, [](uint8_t b) { return b == 0; })) return DataBehind;
    }
    return nullptr;
}

// The write stops without another byte: the message ends the archive's line in banner mode (the
// run goes on, the archive skipped, or failed when a call failed); in edit mode the save is
// refused, an error, the message staying on the editor's last row.
void StopWrite(WriteMode mode, const char* why, const FileFailure& failure = {}) {
    WriteText(why);
    if (mode == WriteMode::Edit || failure.code != 0) ReportError(FailureReason(failure, why));
    if (mode == WriteMode::Edit) EndProgram(2);
    if (failure.code == 0) ReportSkip(why);
    NewLine();
    ReleaseSignals();
}

// One write of a comment, step by step, and what puts the archive back when a step fails: the
// bytes the write covers or cuts off, as they were, from the comment-length field on.
class CommentWrite {
public:
    explicit CommentWrite(Archive& archive) : archive_(archive), file_(archive.ArchiveFile) {}

    // Keeps the bytes from the comment-length field up to end (within the file) for putting back.
    // False when they cannot be read.
    bool Keep(uint64_t end) {
        from_ = archive_.CommentFieldOffset;
        originalSize_ = file_.size;
        const auto count = static_cast<uint32_t>(std::min(end, originalSize_) - from_);
        old_.resize(count);
        if (const uint8_t* held = WindowBytes(from_, count)) {
            std::copy_n(held, count, old_.begin());
            return true;
        }
        return ReadAt(file_, from_, old_.data(), count) == count;
    }

    // Writes count bytes at pos; a failure puts the archive back and ends the program.
    void Write(uint64_t pos, const uint8_t* bytes, uint32_t count) {
        Seek(pos);
        Touch(pos, pos + count);
        const uint32_t done = WriteFile(file_, bytes, count);
        if (done != count) Failed(false, TakeFailure());
    }

    // Cuts the file to size; a failure puts the archive back and ends the program.
    void Cut(uint64_t size) {
        Touch(size, originalSize_);
        TruncateFile(file_, size);
        if (const FileFailure failure = TakeFailure(); failure.code != 0) Failed(false, failure);
    }

    // The barrier, with a look at the archive on either side: it takes milliseconds, time enough
    // for a writer that takes no lock to write meanwhile, and what that writer wrote must be
    // neither written over nor cut off. False when the archive changed meanwhile; a failed look,
    // like a failed barrier, is a failed write.
    bool SyncUnchanged() {
        if (!RenewFileState(file_)) {
            if (const FileFailure failure = TakeFailure(); failure.code != 0) Failed(false, failure);
            return false;
        }
        wroteSinceLook_ = false;
        SyncFile(file_);
        if (const FileFailure failure = TakeFailure(); failure.code != 0) Failed(true, failure);
        if (!FileUnchanged(file_)) {
            if (const FileFailure failure = TakeFailure(); failure.code != 0) Failed(false, failure);
            return false;
        }
        return true;
    }

private:
    void Seek(uint64_t pos) {
        SeekFile(file_, pos);
        const FileFailure failure = TakeFailure();
        if (failure.code == 0) return;
        const bool putBack = PutBack();
        ReportError(FailureReason(failure, "Seeking failed"));
        NewLine();
        WriteText(ErrorLine(failure.code, "Seeking..."));
        if (!putBack) {
            NewLine();
            WriteText(MayBeDamaged);
        }
        NewLine();
        EndProgram(2);
    }

    // Notes that the bytes from lo to hi may change: those of them the file held are put back.
    void Touch(uint64_t lo, uint64_t hi) {
        wroteSinceLook_ = true;
        hi = std::min(hi, originalSize_);
        if (lo >= hi) return;
        touchedFrom_ = std::min(touchedFrom_, lo);
        touchedTo_ = std::max(touchedTo_, hi);
    }

    // Writes back the kept bytes from lo to hi (within what was kept).
    bool Restore(uint64_t lo, uint64_t hi) {
        lo = std::max(lo, std::max(touchedFrom_, from_));
        hi = std::min(hi, std::min(touchedTo_, from_ + old_.size()));
        if (lo >= hi) return true;
        SeekFile(file_, lo);
        const auto count = static_cast<uint32_t>(hi - lo);
        return IOResult() == 0 && WriteFile(file_, old_.data() + (lo - from_), count) == count;
    }

    // Puts the old bytes back, then the old length, then a barrier, then cuts the file back to its
    // old size. Only when a look at the descriptor shows the file as this run left it: its size,
    // and its times too when nothing was written since the last look. What another writer wrote
    // meanwhile is not written over. True when the archive is as it was.
    bool PutBack() {
        TakeFailure();
        const bool asLeft = wroteSinceLook_ ? RenewFileState(file_) : FileUnchanged(file_);
        if (!asLeft || TakeFailure().code != 0) return false;
        if (touchedFrom_ < touchedTo_) {
            if (!Restore(from_ + 2, touchedTo_) || !Restore(from_, from_ + 2)) return false;
            SyncFile(file_);
            if (TakeFailure().code != 0) return false;
        }
        if (file_.size != originalSize_) TruncateFile(file_, originalSize_);
        return TakeFailure().code == 0;
    }

    // A step failed: the archive is put back where that is safe, and the run ends with code 2.
    // A failed barrier may have let the system drop pages already: the archive may be damaged
    // even when the bytes went back.
    [[noreturn]] void Failed(bool barrier, const FileFailure& failure) {
        const bool putBack = PutBack() && !barrier;
        ReportError(FailureReason(failure, UnableToWrite));
        WriteText(UnableToWrite);
        if (!putBack) {
            NewLine();
            WriteText(MayBeDamaged);
        }
        NewLine();
        EndProgram(2);
    }

    Archive& archive_;
    DosFile& file_;
    uint64_t from_ = 0;                  // where the kept bytes start: the comment-length field
    std::vector<uint8_t> old_;           // the kept bytes
    uint64_t originalSize_ = 0;          // the file's size before the write
    uint64_t touchedFrom_ = UINT64_MAX;  // the bytes of the old file the write may have changed
    uint64_t touchedTo_ = 0;
    bool wroteSinceLook_ = false;  // a write or cut came after the last look at the file
};

}  // namespace

CommentFound FindArchiveComment(Archive& archive, const ArchiveName& name, EndRecordSearch search,
                                StoredComment& stored) {
    WriteText("Scanning ");
    WriteName(name.ZipName);
    WriteText(",  ");
    ReportSubject(name.GivenName.empty() ? name.ZipName : name.GivenName);
    DosFile& file = archive.ArchiveFile;
    if (name.ReadOnly)
        OpenArchiveForReading(file, name.ZipName);
    else if (name.Directory != nullptr)
        OpenListedArchive(file, *name.Directory, name.Match);
    else
        OpenArchiveFile(file, name.ZipName);
    const FileFailure opened = TakeFailure();
    if (opened.code == SharingViolation) return Skip(archive, InUse);
    if (opened.code == ChangedSinceListed) return Skip(archive, ChangedMeanwhile);
    if (opened.code != 0) return Fail(archive, opened, "Opening");
    bool disagree = false;
    archive.CommentFieldOffset =
        search == EndRecordSearch::FromEnd ? FindCommentFromEnd(file) : FindCommentChecked(file, disagree);
    // The search alone takes a failed read as nothing found, as the walk alone always did; the walk
    // checked against the search cannot check what it could not read.
    if (search == EndRecordSearch::WalkChecked) {
        if (const FileFailure failure = TakeFailure(); failure.code != 0)
            return Skip(archive, ErrorReading, CommentFound::Skipped, failure);
    }
    if (disagree) return Skip(archive, Disagree);
    const uint64_t field = archive.CommentFieldOffset;
    if (field == 0) return Skip(archive, "Unable to find comment.", CommentFound::NotFound);
    if (!TakeCommentFromWindow(field, stored)) {
        SeekFile(file, field);
        if (const FileFailure failure = TakeFailure(); failure.code != 0) return Fail(archive, failure, "Seeking");
        uint8_t bytes[2];
        if (ReadFile(file, bytes, 2) != 2) return Skip(archive, ErrorReading);
        stored.CommentLength = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
        // The read of the length left the file at the comment's first byte.
        if (!ReadStoredComment(file, stored)) return Skip(archive, ErrorReading);
    }
    archive.StoredLength = stored.CommentLength;
    return CommentFound::Found;
}

bool ReadWholeComment(Archive& archive, const StoredComment& stored, std::string& bytes) {
    const auto* kept = reinterpret_cast<const char*>(stored.CommentBuffer.data());
    bytes.assign(kept, std::min<uint32_t>(stored.CommentLength, CommentBufferSize));
    if (stored.CommentLength <= CommentBufferSize) return true;
    bytes.resize(stored.CommentLength);
    const uint64_t start = archive.CommentFieldOffset + 2;
    for (uint32_t done = CommentBufferSize; done < stored.CommentLength;) {
        const uint32_t got =
            ReadAt(archive.ArchiveFile, start + done, bytes.data() + done, stored.CommentLength - done);
        if (got == 0) return false;
        done += got;
    }
    return true;
}

void WriteComment(Archive& archive, const StoredComment& comment, WriteMode mode) {
    ClrEol();
    // Held from here to the end of the write: no signal ends or stops the program between the
    // comment and its length. One that came before is acted on now, before anything is written
    // and before the looks at the archive below (a stop here may last: they come after it).
    HoldSignals();
    CheckBreak();
    FileFailure failure;
    if (const char* refusal = WriteRefusal(archive, comment, failure)) return StopWrite(mode, refusal, failure);
    DosFile& file = archive.ArchiveFile;
    const uint64_t field = archive.CommentFieldOffset;
    const uint16_t length = comment.CommentLength;
    const uint64_t originalSize = file.size;
    const uint64_t start = field + 2;
    const uint64_t oldEnd = start + archive.StoredLength;
    CommentWrite write(archive);
    if (!write.Keep(start + std::max<uint64_t>(length, archive.StoredLength))) {
        const char* why = ShortRead(failure);
        return StopWrite(mode, why, failure);
    }
    // The last look before the first byte: nothing stands between it and the write.
    if (!FileUnchanged(file)) {
        const char* why = ShortRead(failure);
        return StopWrite(mode, why, failure);
    }
    archive.written = true;
    AnnounceUpdate(archive, mode);
    // The comment bytes go first and the length after them: a write that comes up short then
    // leaves the old length in front of bytes that exist, and readers still accept the archive.
    // Of the bytes, those that grow the file go first: when they do not fit (disk full, a size
    // limit) the file is cut back and the archive is as it was, the old comment untouched.
    // Where the size changes, a barrier (SyncFile) orders the disk's copy, so that even after a
    // power loss the length never claims more bytes than the file holds: the grown bytes and the
    // new size are on the disk before the new length, and the new length before the cut. When
    // another writer changed the archive during a barrier, the write stops there: the old length
    // still fits the bytes behind it, and so does the new one (its tail not cut off). A step that
    // fails puts back what the write changed, and the run ends.
    const uint8_t* bytes = comment.CommentBuffer.data();
    const uint32_t inPlace = originalSize > start ? uint32_t(std::min<uint64_t>(length, originalSize - start)) : 0;
    if (length > inPlace) {
        write.Write(start + inPlace, bytes + inPlace, length - inPlace);
        if (!write.SyncUnchanged()) return StopWrite(mode, ChangedMeanwhile);
    }
    if (inPlace > 0) write.Write(start, bytes, inPlace);
    const uint8_t lengthField[2] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    write.Write(field, lengthField, 2);
    // A shorter comment that ended the file must not leave the old one's tail behind it: readers
    // warn about data after the archive, or refuse it. Data that lay behind the comment stays.
    if (length < archive.StoredLength && oldEnd == file.size) {
        if (!write.SyncUnchanged()) return StopWrite(mode, ChangedMeanwhile);
        write.Cut(start + length);
    }
    ReleaseSignals();
    CheckBreak();  // a signal that came during the write ends or stops the program now
}

void CloseArchive(Archive& archive) {
    CloseFile(archive.ArchiveFile);
    // Once the archive was written, a failed close may mean that the bytes never reached it (a
    // network file system reports a failed write-back here).
    // No descriptor is left to put anything back through (a file is never opened again by name).
    const FileFailure failure = TakeFailure();
    if (failure.code != 0 && archive.written) {
        ReportError(FailureReason(failure, UnableToWrite));
        WriteText(UnableToWrite);
        NewLine();
        EndWithLine(MayBeDamaged, 2);
    }
}
