#include "zip/Archive.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "comment/Lines.h"
#include "zip/Locator.h"

namespace {

const char* const InUse = "In use by another program.";
const char* const ChangedMeanwhile = "Changed while being read.";
const char* const DataBehind = "Data behind the comment.";
const char* const UnableToWrite = "Unable to write to file";
const char* const ErrorReading = "Error reading file...";
const char* const Disagree = "End records disagree.";
const char* const MayBeDamaged = "The archive may be damaged.";
const char* const Signed = "Signed: a new comment breaks the signature.";
const char* const Unchanged = "Unchanged";

// The exit code of a failed write: the run ends.
constexpr int WriteFailed = 2;

void Say(Archive& archive, Said::Kind kind, std::string_view text = {}, const FileFailure& failure = {}) {
    archive.said.push_back({kind, std::string(text), failure});
}

// The archive is left alone: the message ends its line, and it is closed (a failed close of an
// archive that was not written is of no interest). A call that failed is an error, reported in
// the system's words; without one the archive is skipped, reported with the reason (the message
// itself when no other is given).
CommentFound Skip(Archive& archive, const char* message, CommentFound found = CommentFound::Skipped,
                  const FileFailure& failure = {}, std::string_view reason = {}) {
    Say(archive, Said::Text, message);
    Say(archive, Said::Line);
    archive.ArchiveFile = DosFile{};
    if (failure) {
        Say(archive, Said::Error, message, failure);
        return CommentFound::Failed;
    }
    Say(archive, Said::Skip, reason.empty() ? message : reason);
    return found;
}

// A call on the archive failed: its "ERROR" line ends the archive's line, the archive is closed
// and reported, and the batch goes on with the next.
CommentFound Fail(Archive& archive, const FileFailure& failure, const std::string& label) {
    Say(archive, Said::Failed, label, failure);
    archive.ArchiveFile = DosFile{};
    return CommentFound::Failed;
}

// What a read or look that came up short says: a failed call, or a file that is shorter (or
// otherwise changed) since it was opened.
const char* ShortRead(const FileFailure& failure) { return failure ? ErrorReading : ChangedMeanwhile; }

// Reads the stored comment at pos: its first bytes into the buffer, any bytes beyond the buffer
// only counted, so that the buffer is never overrun. True when every byte is there.
bool ReadStoredComment(DosFile& file, uint64_t pos, StoredComment& stored, FileFailure& failure) {
    const uint32_t kept = std::min<uint32_t>(stored.CommentLength, CommentBufferSize);
    Transfer read = ReadAt(file, pos, stored.CommentBuffer.data(), kept);
    failure = read.failure;
    if (read.count != kept) return false;
    uint32_t rest = stored.CommentLength - kept;
    uint8_t scratch[4096];
    while (rest > 0) {
        const uint32_t part = rest < sizeof scratch ? rest : sizeof scratch;
        read = ReadFile(file, scratch, part);
        failure = read.failure;
        if (read.count != part) return false;
        rest -= part;
    }
    return true;
}

// Takes the stored comment from the search's window, which mostly holds the end record and the
// comment behind it already: no read is needed then. False when the window does not hold it all.
bool TakeCommentFromWindow(const ReadWindow& window, uint64_t field, StoredComment& stored) {
    const uint8_t* bytes = window.Bytes(field, 2);
    if (bytes == nullptr) return false;
    uint16_t length = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    const uint8_t* text = window.Bytes(field + 2, length);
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
    Say(archive, Said::Text, "Updating  ");
    Say(archive, Said::Line);
    Say(archive, Said::ClearEol);
}

// Why comment may not be written now, or nullptr. A longer comment would cover what lies behind
// the old one: zero padding (a writer to a pipe pads its last block) may go, and so may the new
// comment's own bytes (a run that stopped between writing the bytes that grow the archive and its
// length, by a crash or a failed barrier: this run completes it; a page that never reached the
// disk reads as zeros); anything else stays where it is, and the archive is left alone. A read
// that fails is a failed read of the archive, as when its comment cannot be read.
const char* WriteRefusal(Archive& archive, const StoredComment& comment, FileFailure& failure, std::string& reason) {
    DosFile& file = archive.ArchiveFile;
    const uint64_t oldEnd = archive.CommentFieldOffset + 2 + archive.StoredLength;
    const uint64_t newEnd = archive.CommentFieldOffset + 2 + comment.CommentLength;
    if (newEnd > oldEnd && file.size > oldEnd) {
        const auto covered = static_cast<uint32_t>(std::min(newEnd, file.size) - oldEnd);
        uint8_t read[CommentBufferSize];
        const uint8_t* behind = archive.Window.Bytes(oldEnd, covered);
        if (behind == nullptr) {
            const Transfer got = ReadAt(file, oldEnd, read, covered);
            if (got.count != covered) {
                failure = got.failure;
                return ShortRead(failure);
            }
            behind = read;
        }
        const uint8_t* own = comment.CommentBuffer.data() + archive.StoredLength;
        for (uint32_t i = 0; i < covered; ++i) {
            if (behind[i] != 0 && behind[i] != own[i]) {
                reason = std::to_string(file.size - oldEnd) + " bytes behind the comment";
                return DataBehind;
            }
        }
    }
    return nullptr;
}

// The write stops without another byte: the message ends the archive's line in banner mode (the
// run goes on, the archive skipped, or failed when a call failed); in edit mode the save is
// refused, an error that ends the run, the message staying on the editor's last row. Returns the
// exit code the run ends with, 0 to go on.
int StopWrite(Archive& archive, WriteMode mode, const char* why, const FileFailure& failure = {},
              std::string_view reason = {}) {
    ReleaseSignals();
    Say(archive, Said::Text, why);
    if (mode == WriteMode::Edit || failure)
        Say(archive, Said::Error, failure ? why : reason.empty() ? why : reason, failure);
    if (mode == WriteMode::Edit) return 2;
    if (!failure) Say(archive, Said::Skip, reason.empty() ? why : reason);
    Say(archive, Said::Line);
    return 0;
}

// One write of a comment, step by step, and what puts the archive back when a step fails: the
// bytes the write changed, as they were, from the comment-length field on.
class CommentWrite {
public:
    explicit CommentWrite(Archive& archive) : archive_(archive), file_(archive.ArchiveFile) {}

    // Keeps the bytes from the comment-length field up to end (within the file) for putting back.
    // False when they cannot be read (failure says why, when a call failed).
    bool Keep(uint64_t end, FileFailure& failure) {
        from_ = archive_.CommentFieldOffset;
        originalSize_ = file_.size;
        const auto count = static_cast<uint32_t>(std::min(end, originalSize_) - from_);
        old_.resize(count);
        if (const uint8_t* held = archive_.Window.Bytes(from_, count)) {
            std::copy_n(held, count, old_.begin());
            return true;
        }
        const Transfer read = ReadAt(file_, from_, old_.data(), count);
        failure = read.failure;
        return read.count == count;
    }

    // Writes count bytes at pos; a failure puts the archive back and ends the run (WriteFailed).
    int Write(uint64_t pos, const uint8_t* bytes, uint32_t count) {
        const Transfer written = WriteAt(file_, pos, bytes, count);
        Touch(pos, pos + written.count);
        wroteSinceLook_ = true;  // even a write that took nothing may have moved the file's times
        return written.count == count ? 0 : Failed(false, written.failure);
    }

    // Cuts the file to size; a failure puts the archive back and ends the run (WriteFailed).
    int Cut(uint64_t size) {
        const uint64_t before = file_.size;
        wroteSinceLook_ = true;
        if (const FileFailure failure = TruncateFile(file_, size)) return Failed(false, failure);
        Touch(size, before);
        return 0;
    }

    // The barrier, with a look at the archive on either side: it takes milliseconds, time enough
    // for a writer that takes no lock to write meanwhile, and what that writer wrote must be
    // neither written over nor cut off. False when the archive changed meanwhile; a failed look,
    // like a failed barrier, is a failed write (end then says so). A group makes the barrier of
    // many archives at once, between the looks before and after it.
    bool SyncUnchanged(int& end) {
        if (!LookBeforeBarrier(end)) return false;
        return LookAfterBarrier(SyncFile(file_), end);
    }
    bool LookBeforeBarrier(int& end) {
        const FileLook look = RenewFileState(file_);
        if (look.failure) end = Failed(false, look.failure);
        if (!look.unchanged) return false;
        wroteSinceLook_ = false;
        return true;
    }
    bool LookAfterBarrier(const FileFailure& barrier, int& end) {
        if (barrier) {
            end = Failed(true, barrier);
            return false;
        }
        const FileLook look = FileUnchanged(file_);
        if (look.failure) end = Failed(false, look.failure);
        return look.unchanged;
    }

    // Puts the old bytes back and the file's old size, in the order a write keeps: what grows the
    // file first, a barrier, then the bytes in place and the old length, a barrier, and the cut
    // last, so that no length on the disk claims bytes its file lacks, should the system go down
    // meanwhile. Only when a look at the descriptor shows the file as this run left it: its size,
    // and its times too when nothing was written since the last look. What another writer wrote
    // meanwhile is not written over. True when the archive is as it was.
    bool PutBack() {
        const FileLook look = wroteSinceLook_ ? RenewFileState(file_) : FileUnchanged(file_);
        if (!look.unchanged || look.failure) return false;
        if (touchedFrom_ < touchedTo_) {
            const uint64_t end = file_.size;
            // The write cut the file: the old bytes behind its new end come back first.
            if (touchedTo_ > end && (!Restore(end, touchedTo_) || SyncFile(file_))) return false;
            if (!Restore(from_ + 2, std::min(touchedTo_, end)) || !Restore(from_, from_ + 2) || SyncFile(file_))
                return false;
        }
        return file_.size == originalSize_ || !TruncateFile(file_, originalSize_);
    }

private:
    // Notes that the bytes from lo to hi changed: those of them the file held are put back.
    void Touch(uint64_t lo, uint64_t hi) {
        hi = std::min(hi, originalSize_);
        if (lo >= hi) return;
        touchedFrom_ = std::min(touchedFrom_, lo);
        touchedTo_ = std::max(touchedTo_, hi);
    }

    // Writes back the kept bytes from lo to hi (within what was kept and what the write changed).
    bool Restore(uint64_t lo, uint64_t hi) {
        lo = std::max(lo, std::max(touchedFrom_, from_));
        hi = std::min(hi, std::min(touchedTo_, from_ + old_.size()));
        if (lo >= hi) return true;
        const auto count = static_cast<uint32_t>(hi - lo);
        return WriteAt(file_, lo, old_.data() + (lo - from_), count).count == count;
    }

    // A step failed: the archive is put back where that is safe, and the run ends. A failed
    // barrier may have let the system drop pages already: the archive may be damaged even when
    // the bytes went back. A write that changed nothing before it failed needs no putting back.
    int Failed(bool barrier, const FileFailure& failure) {
        const bool putBack = PutBack() && !barrier;
        Say(archive_, Said::Error, UnableToWrite, failure);
        Say(archive_, Said::Text, UnableToWrite);
        if (!putBack) {
            Say(archive_, Said::Line);
            Say(archive_, Said::Text, MayBeDamaged);
        }
        Say(archive_, Said::Line);
        return WriteFailed;
    }

    Archive& archive_;
    DosFile& file_;
    uint64_t from_ = 0;                  // where the kept bytes start: the comment-length field
    std::vector<uint8_t> old_;           // the kept bytes
    uint64_t originalSize_ = 0;          // the file's size before the write
    uint64_t touchedFrom_ = UINT64_MAX;  // the bytes of the old file the write changed
    uint64_t touchedTo_ = 0;
    bool wroteSinceLook_ = false;  // a write or cut came after the last look at the file
};

// Why a signature covers the archive, or nullptr: an APK signing block right in front of the central
// directory (the v2 and v3 schemes sign the end record, comment and all), or a whole-file
// signature whose footer ends the comment (a b FF FF c d: the signature's start a + 256 b bytes
// from the comment's end, the comment's length c + 256 d). A v1-signed JAR signs its entries
// only: a new comment keeps it valid.
const char* SignedBy(Archive& archive, uint64_t directory, FileFailure& failure) {
    DosFile& file = archive.ArchiveFile;
    if (directory >= 16) {
        uint8_t magic[16];
        const uint8_t* held = archive.Window.Bytes(directory - 16, 16);
        if (held == nullptr) {
            const Transfer read = ReadAt(file, directory - 16, magic, 16);
            failure = read.failure;
            if (read.count != 16) return nullptr;
            held = magic;
        }
        if (std::memcmp(held, "APK Sig Block 42", 16) == 0)
            return "signed (APK signing block); stamp it before signing";
    }
    const uint32_t length = archive.StoredLength;
    if (length >= 6) {
        uint8_t footer[6];
        const uint64_t at = archive.CommentFieldOffset + 2 + length - 6;
        const uint8_t* held = archive.Window.Bytes(at, 6);
        if (held == nullptr) {
            const Transfer read = ReadAt(file, at, footer, 6);
            failure = read.failure;
            if (read.count != 6) return nullptr;
            held = footer;
        }
        if (held[2] == 0xFF && held[3] == 0xFF && uint32_t(held[4] | held[5] << 8) == length &&
            uint32_t(held[0] | held[1] << 8) <= length)
            return "signed (whole-file signature in the comment)";
    }
    return nullptr;
}

// Where the central directory starts, as the end record at the field says: for what the walk
// found, which gives no more.
uint64_t DirectoryOf(Archive& archive, uint64_t shift) {
    const uint8_t* record = archive.Window.Bytes(archive.CommentFieldOffset - 20, 20);
    if (record == nullptr) return 0;
    const uint32_t offset = uint32_t(record[16] | record[17] << 8 | record[18] << 16) | uint32_t(record[19]) << 24;
    return offset == 0xFFFFFFFF ? 0 : offset + shift;  // a zip64 archive's: the search gives it
}

}  // namespace

bool StillNamed(const Archive& archive) {
    FileId now;
    return IdentifyFile(archive.Directory, archive.Name, now) && now == archive.ArchiveFile.id;
}

CommentFound FindArchiveComment(Archive& archive, const ArchiveName& name, EndRecordSearch search,
                                StoredComment& stored) {
    Say(archive, Said::Text, "Scanning ");
    Say(archive, Said::Name, name.ZipName);
    Say(archive, Said::Text, ",  ");
    Say(archive, Said::Subject, name.GivenName.empty() ? name.ZipName : name.GivenName);
    DosFile& file = archive.ArchiveFile;
    FileFailure opened;
    if (name.ReadOnly)
        opened = OpenArchiveForReading(file, name.ZipName);
    else if (name.Directory != nullptr)
        opened = OpenListedArchive(file, *name.Directory, name.Match);
    else
        opened = OpenArchiveFile(file, name.ZipName);
    if (opened.code == SharingViolation) return Skip(archive, InUse, CommentFound::InUse);
    if (opened.code == ChangedSinceListed) return Skip(archive, ChangedMeanwhile);
    if (opened) return Fail(archive, opened, "Opening");
    const EndRecordFound found = search == EndRecordSearch::FromEnd ? FindCommentFromEnd(file, archive.Window)
                                                                    : FindCommentChecked(file, archive.Window);
    // The search alone takes a failed read as nothing found, as the walk alone always did; the walk
    // checked against the search cannot check what it could not read.
    if (search == EndRecordSearch::WalkChecked && found.failure)
        return Skip(archive, ErrorReading, CommentFound::Skipped, found.failure);
    if (found.ambiguous && search == EndRecordSearch::WalkChecked) return Skip(archive, Disagree);
    const uint64_t field = archive.CommentFieldOffset = found.field;
    archive.FoundFromEnd = found.fromEnd;
    archive.Shifted = found.shift != 0;
    archive.Shiftable = found.shiftable;
    if (field == 0)
        return Skip(archive, "Unable to find comment.", CommentFound::NotFound, found.failure,
                    ProblemText(found.problem));
    if (!TakeCommentFromWindow(archive.Window, field, stored)) {
        uint8_t bytes[2];
        FileFailure failure;
        const Transfer read = ReadAt(file, field, bytes, 2);
        if (read.count != 2) return Skip(archive, ErrorReading, CommentFound::Skipped, read.failure);
        stored.CommentLength = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
        if (!ReadStoredComment(file, field + 2, stored, failure))
            return Skip(archive, ErrorReading, CommentFound::Skipped, failure);
    }
    archive.StoredLength = stored.CommentLength;
    archive.Stored.assign(reinterpret_cast<const char*>(stored.CommentBuffer.data()),
                          std::min<uint32_t>(stored.CommentLength, CommentBufferSize));
    archive.Directory = name.Directory;
    archive.Name = name.Directory != nullptr ? name.Match.name : name.ZipName;
    if (!name.ReadOnly) {
        FileFailure failure;
        const uint64_t directory = found.directory != 0 ? found.directory : DirectoryOf(archive, found.shift);
        if (const char* why = SignedBy(archive, directory, failure))
            return Skip(archive, Signed, CommentFound::Skipped, {}, why);
        if (failure) return Skip(archive, ErrorReading, CommentFound::Skipped, failure);
    }
    return CommentFound::Found;
}

namespace {

// The archive holds comment already, as its whole comment and ending the file: a stamp would
// leave it as it is.
bool HoldsAlready(const Archive& archive, const StoredComment& comment) {
    const uint16_t length = comment.CommentLength;
    const auto* bytes = comment.CommentBuffer.data();
    return length == archive.StoredLength && archive.CommentFieldOffset + 2 + length == archive.ArchiveFile.size &&
           std::equal(bytes, bytes + length, reinterpret_cast<const uint8_t*>(archive.Stored.data()));
}

}  // namespace

bool CarriesComment(Archive& archive, const StoredComment& comment) {
    const bool carries = HoldsAlready(archive, comment);
    Say(archive, Said::Text, carries ? "Carries the banner" : "Differs");
    Say(archive, Said::Line);
    return carries;
}

bool ReadWholeComment(Archive& archive, const StoredComment& stored, std::string& bytes, FileFailure& failure) {
    const auto* kept = reinterpret_cast<const char*>(stored.CommentBuffer.data());
    bytes.assign(kept, std::min<uint32_t>(stored.CommentLength, CommentBufferSize));
    if (stored.CommentLength <= CommentBufferSize) return true;
    bytes.resize(stored.CommentLength);
    const uint64_t start = archive.CommentFieldOffset + 2;
    for (uint32_t done = CommentBufferSize; done < stored.CommentLength;) {
        const Transfer read =
            ReadAt(archive.ArchiveFile, start + done, bytes.data() + done, stored.CommentLength - done);
        failure = read.failure;
        if (read.count == 0) return false;
        done += read.count;
    }
    return true;
}

namespace {

// One archive's write, in the steps that a group takes archive by archive between its barriers.
struct PendingWrite {
    PendingWrite(Archive& archive, const StoredComment& comment, WriteMode mode)
        : archive(archive), comment(comment), mode(mode), write(archive) {}

    Archive& archive;
    const StoredComment& comment;
    WriteMode mode;
    CommentWrite write;
    uint32_t inPlace = 0;    // the comment's bytes that the file held already; the rest grow it
    bool grows = false;      // bytes were written behind the file's end: a barrier comes before the length
    bool cuts = false;       // the old comment's tail ends the file (or trim): cut off, behind a barrier
    bool unchanged = false;  // the archive holds the comment already: nothing is written
    uint64_t trimmed = 0;    // trim: the bytes behind the old comment that go

    uint64_t Field() const { return archive.CommentFieldOffset; }
};

// The comment bytes go first and the length after them: a write that comes up short then leaves
// the old length in front of bytes that exist, and readers still accept the archive. Of the bytes,
// those that grow the file go first: when they do not fit (disk full, a size limit) the file is cut
// back and the archive is as it was, the old comment untouched. Where the size changes, a barrier
// orders the disk's copy, so that even after a power loss the length never claims more bytes than
// the file holds: the grown bytes and the new size are on the disk before the new length, and the
// new length before the cut. When another writer changed the archive during a barrier, the write
// stops there: the old length still fits the bytes behind it, and so does the new one (its tail not
// cut off). A step that fails puts back what the write changed, and the run ends. The signals are
// held while bytes are written, so that no signal ends or stops the program between the comment
// and its length; not while a barrier waits, which may take long, and which leaves the archive in
// a state readers accept.

// The first step: the checks that may refuse the write, then the bytes that grow the file. False
// when the write was refused or failed, or a signal asks the run to end (end says which: 0 for a
// refusal the run goes on after).
bool BeginWrite(PendingWrite& pending, StopCheck stop, bool trim, int& end) {
    Archive& archive = pending.archive;
    Say(archive, Said::ClearEol);
    DosFile& file = archive.ArchiveFile;
    const uint16_t length = pending.comment.CommentLength;
    const uint64_t start = pending.Field() + 2;
    const uint64_t size = file.size;
    const uint64_t oldEnd = start + archive.StoredLength;
    // The comment the archive holds already, ending the file: nothing to write, the file untouched
    // (make and rsync see no change).
    if (HoldsAlready(archive, pending.comment)) {
        end = 0;
        if (pending.mode == WriteMode::Banner) {
            Say(archive, Said::Text, Unchanged);
            Say(archive, Said::Line);
        }
        pending.unchanged = true;
        archive.unchanged = true;
        return false;
    }
    const auto* bytes = pending.comment.CommentBuffer.data();
    pending.inPlace = size > start ? uint32_t(std::min<uint64_t>(length, size - start)) : 0;
    pending.grows = length > pending.inPlace;
    // A shorter comment that ended the file must not leave the old one's tail behind it: readers
    // warn about data after the archive, or refuse it. Data that lay behind the comment stays,
    // unless the user asked for it to go (trim).
    pending.cuts =
        (length < archive.StoredLength && oldEnd == size) || (trim && oldEnd < size && start + length < size);
    pending.trimmed = trim && oldEnd < size ? size - oldEnd : 0;
    // A signal that came before is acted on now, before anything is written and before the looks
    // at the archive below (a stop here may last: they come after it). An archive that does not
    // grow writes nothing yet: its look comes right before its first byte (WriteInPlace).
    if (pending.grows) HoldSignals();
    if ((end = stop != nullptr ? stop() : 0) != 0) {
        ReleaseSignals();
        return false;
    }
    FileFailure failure;
    std::string reason;
    if (const char* refusal =
            pending.trimmed == 0 ? WriteRefusal(archive, pending.comment, failure, reason) : nullptr) {
        end = StopWrite(archive, pending.mode, refusal, failure, reason);
        return false;
    }
    // Readers that search from the end must find afterwards what they find now (the record the run
    // found, or none): a new size brings other bytes into their search, and a comment holding a
    // record's signature would stand in it.
    size_t signature = 0;
    const uint64_t newSize = pending.cuts ? start + length : std::max(size, start + length);
    // A file that grows only leaves bytes out of the search that it saw; what it sees anew is the
    // comment. Only a record that bytes in front could make the archive's, by where the file ends,
    // can change then.
    const bool grownAlone = newSize > size && archive.Shiftable <= (archive.Shifted ? 1 : 0);
    if ((newSize != size && !grownAlone) || FindRecordSignature(pending.comment, signature)) {
        const EndRecordFound after =
            SearchAfterWrite(file, archive.Window, pending.Field(), bytes, length, pending.cuts);
        if (after.failure || after.cutShort) {
            end = StopWrite(archive, pending.mode, ShortRead(after.failure), after.failure);
            return false;
        }
        if (after.field != archive.FoundFromEnd || after.ambiguous) {
            end = StopWrite(archive, pending.mode, Disagree);
            return false;
        }
    }
    bool kept = pending.write.Keep(start + std::max<uint16_t>(length, archive.StoredLength), failure);
    if (kept && pending.grows) {
        const FileLook look = FileUnchanged(file);
        kept = look.unchanged;
        failure = look.failure;
    }
    if (!kept) {
        end = StopWrite(archive, pending.mode, ShortRead(failure), failure);
        return false;
    }
    // The write needs nothing more of what the search read.
    archive.Window.Release();
    archive.written = true;
    AnnounceUpdate(archive, pending.mode);
    if (pending.trimmed > 0)
        Say(archive, Said::Warning, "cut " + std::to_string(pending.trimmed) + " bytes behind the comment");
    // TorrentZip's own mark: its tools take such an archive for one they wrote, byte for byte.
    if (archive.Stored.starts_with("TORRENTZIPPED-")) Say(archive, Said::Warning, "no longer torrentzipped");
    if (pending.grows)
        end = pending.write.Write(start + pending.inPlace, bytes + pending.inPlace, length - pending.inPlace);
    ReleaseSignals();
    return end == 0;
}

// The bytes in place and the length. look: nothing was written yet, and a look just before the
// first byte sees whether another writer changed the archive since the last one. False when it did
// (or the write failed: end says so). Holds the signals and leaves them held: the caller lets them
// through once its writes are done (a group's in-place writes follow one another without a wait
// between them).
bool WriteInPlace(PendingWrite& pending, bool look, int& end) {
    HoldSignals();
    if (look) {
        const FileLook seen = FileUnchanged(pending.archive.ArchiveFile);
        if (!seen.unchanged || seen.failure) {
            end = StopWrite(pending.archive, pending.mode, ShortRead(seen.failure), seen.failure);
            return false;
        }
    }
    const uint16_t length = pending.comment.CommentLength;
    if (pending.inPlace > 0)
        end = pending.write.Write(pending.Field() + 2, pending.comment.CommentBuffer.data(), pending.inPlace);
    const uint8_t lengthField[2] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    if (end == 0) end = pending.write.Write(pending.Field(), lengthField, 2);
    return end == 0;
}

int CutTail(PendingWrite& pending) {
    HoldSignals();
    const int end = pending.write.Cut(pending.Field() + 2 + pending.comment.CommentLength);
    ReleaseSignals();
    return end;
}

}  // namespace

// After an archive's last write: the name it was opened by still names the file written, or
// another program put a file in its place meanwhile (mv, zip -u), and the comment went into a file
// no name reaches.
int CheckStillNamed(Archive& archive, WriteMode mode) {
    if (StillNamed(archive)) return 0;
    return StopWrite(archive, mode, ChangedMeanwhile);
}

int WriteComment(Archive& archive, const StoredComment& comment, WriteMode mode, StopCheck pending, bool trim) {
    PendingWrite write(archive, comment, mode);
    int end = 0;
    if (!BeginWrite(write, pending, trim, end)) return end;
    if (write.grows && !write.write.SyncUnchanged(end))
        return end != 0 ? end : StopWrite(archive, mode, ChangedMeanwhile);
    // Grown bytes were written after the last look and before the barrier's looks; else the look
    // comes here, before the first byte.
    const bool inPlace = WriteInPlace(write, !write.grows, end);
    ReleaseSignals();
    if (!inPlace) return end;
    if (write.cuts) {
        if (!write.write.SyncUnchanged(end)) return end != 0 ? end : StopWrite(archive, mode, ChangedMeanwhile);
        if ((end = CutTail(write)) != 0) return end;
    }
    if ((end = CheckStillNamed(archive, mode)) != 0) return end;
    // A signal that came during the write ends or stops the program now.
    return pending != nullptr ? pending() : 0;
}

int CloseArchive(Archive& archive) {
    const FileFailure failure = CloseFile(archive.ArchiveFile);
    // Once the archive was written, a failed close may mean that the bytes never reached it (a
    // network file system reports a failed write-back here).
    // No descriptor is left to put anything back through (a file is never opened again by name).
    if (!failure || !archive.written) return 0;
    Say(archive, Said::Error, UnableToWrite, failure);
    Say(archive, Said::Text, UnableToWrite);
    Say(archive, Said::Line);
    Say(archive, Said::Text, MayBeDamaged);
    Say(archive, Said::Line);
    Say(archive, Said::Error, MayBeDamaged);
    return WriteFailed;
}

// Where an archive of a group stands.
enum class Stage {
    Done,      // nothing more to write: refused, skipped, completed or failed
    Stopped,   // changed by another writer since the last look: left as that writer left it
    Grown,     // the bytes that grow it are written; the barrier comes next
    Ready,     // the bytes in place and the length come next
    Shrunk,    // the length is written; the barrier before the cut comes next
    Cuttable,  // the cut comes next
};

struct ArchiveGroup::Member {
    Archive archive;
    std::optional<PendingWrite> pending;
    Stage stage = Stage::Done;
};

// The crash argument. Each archive of a group goes through the states of its own write, in the
// same order as alone: (1) the bytes that grow it written behind its end, (2) a barrier, (3) the
// bytes in place and the length, (4) a barrier where it shrinks, (5) the cut. The group only puts
// the steps of its archives side by side, each barrier covering every file that needs it at that
// point; no archive's step comes before a barrier that its own write needs. So after a crash at any
// point, each archive is in one of the states its write alone may leave: the old comment; grown
// bytes behind the old comment, which its old length does not claim (readers ignore them; the
// next run with the same banner completes the write); the new length over bytes that are all on
// the disk (a mix of old and new comment bytes, in place); the new comment with the old one's tail
// behind it; the new comment. No length on the disk claims bytes its file lacks. Only the archives
// of the group being written can be between their old and their new state, at most one group.
ArchiveGroup::ArchiveGroup(const StoredComment& banner, EndRecordSearch search, size_t limit, StopCheck pending,
                           bool trim)
    : banner_(banner), search_(search), limit_(std::max<size_t>(limit, 1)), pending_(pending), trim_(trim) {}

ArchiveGroup::~ArchiveGroup() = default;

size_t ArchiveGroup::Live() const { return ended_ != 0 ? endAt_ : members_.size(); }

// The run ends at the archive: it failed (and put itself back, or said it may be damaged), or a
// signal came while it was scanned. Those before it are completed, those after it put back. A
// failure of an archive before it, while those are completed, is said under that archive's line.
void ArchiveGroup::End(size_t at, int code) {
    members_[at]->stage = Stage::Done;
    if (ended_ != 0) return;
    ended_ = code;
    endAt_ = at;
}

template <typename Step>
void ArchiveGroup::EachLive(Step step) {
    for (size_t i = 0; i < Live(); ++i)
        if (const int end = step(*members_[i]); end != 0) End(i, end);
}

// Whether the name names a file the group holds open: a name given twice, or through a link.
bool ArchiveGroup::Holds(const ArchiveName& name) const {
    FileId id;
    if (!IdentifyFile(name.Directory, name.Directory != nullptr ? name.Match.name : name.ZipName, id)) return false;
    return std::any_of(members_.begin(), members_.end(), [&](const auto& member) {
        return member->archive.ArchiveFile.fd >= 0 && member->archive.ArchiveFile.id == id;
    });
}

ArchiveGroup::Taken ArchiveGroup::Add(const ArchiveName& name) {
    if (ended_ != 0 || members_.size() >= limit_) return Taken::No;
    members_.push_back(std::make_unique<Member>());
    Member& member = *members_.back();
    // The safe point before each archive.
    if (const int end = pending_ != nullptr ? pending_() : 0; end != 0) {
        End(members_.size() - 1, end);
        return Taken::Full;
    }
    const CommentFound found = FindArchiveComment(member.archive, name, search_, scratch_);
    // Its own lock kept it out: it is written once the group is done, as a run writes an
    // archive named twice twice.
    if (found == CommentFound::InUse && members_.size() > 1 && Holds(name)) {
        members_.pop_back();
        return Taken::No;
    }
    // The group holds many archives at once: none keeps the bytes its search read longer than its
    // first step needs them.
    struct ReleaseWindow {
        Archive& archive;
        ~ReleaseWindow() { archive.Window.Release(); }
    } release{member.archive};
    if (found == CommentFound::Found) {
        member.pending.emplace(member.archive, banner_, WriteMode::Banner);
        int end = 0;
        if (BeginWrite(*member.pending, pending_, trim_, end)) {
            member.stage = member.pending->grows ? Stage::Grown : Stage::Ready;
        } else if (end != 0) {
            End(members_.size() - 1, end);
            return Taken::Full;
        } else {
            CloseArchive(member.archive);  // refused, nothing written: its descriptor goes now
        }
    }
    return members_.size() < limit_ ? Taken::Yes : Taken::Full;
}

// One barrier over the files at the stage, between a look at each before it and after it.
void ArchiveGroup::Barrier(bool cuts) {
    const Stage before = cuts ? Stage::Shrunk : Stage::Grown;
    std::vector<size_t> taking;
    std::vector<DosFile*> files;
    for (size_t i = 0; i < Live(); ++i) {
        Member& member = *members_[i];
        if (member.stage != before) continue;
        int end = 0;
        if (member.pending->write.LookBeforeBarrier(end)) {
            taking.push_back(i);
            files.push_back(&member.archive.ArchiveFile);
        } else if (end != 0) {
            End(i, end);
        } else {
            member.stage = Stage::Stopped;
            StopWrite(member.archive, WriteMode::Banner, ChangedMeanwhile);
        }
    }
    const std::vector<FileFailure> failures = SyncFiles(files);
    for (size_t k = 0; k < taking.size() && taking[k] < Live(); ++k) {
        Member& member = *members_[taking[k]];
        int end = 0;
        if (member.pending->write.LookAfterBarrier(failures[k], end)) {
            member.stage = cuts ? Stage::Cuttable : Stage::Ready;
        } else if (end != 0) {
            End(taking[k], end);
        } else {
            member.stage = Stage::Stopped;
            StopWrite(member.archive, WriteMode::Banner, ChangedMeanwhile);
        }
    }
}

// The archives from first on are put back as they were, as if the run had never come to them; one
// that cannot be is said to be possibly damaged.
void ArchiveGroup::PutBackFrom(size_t first) {
    for (size_t i = first; i < members_.size(); ++i) {
        Member& member = *members_[i];
        const bool ours = member.stage != Stage::Stopped && member.archive.written;
        if (member.archive.ArchiveFile.fd >= 0 && ours && !member.pending->write.PutBack()) {
            Say(member.archive, Said::Text, MayBeDamaged);
            Say(member.archive, Said::Line);
            Say(member.archive, Said::Error, MayBeDamaged);
        } else {
            member.archive.said.clear();
        }
        member.archive.ArchiveFile = DosFile{};
    }
}

int ArchiveGroup::Finish(ArchiveTeller tell) {
    Barrier(false);
    // An archive that did not grow is first written here, its look right before its first byte.
    // The signals stay held from the first of these writes to the last: no wait comes between.
    EachLive([](Member& member) {
        if (member.stage != Stage::Ready) return 0;
        member.stage = Stage::Done;
        int end = 0;
        if (!WriteInPlace(*member.pending, !member.pending->grows, end))
            member.stage = Stage::Stopped;
        else if (member.pending->cuts)
            member.stage = Stage::Shrunk;
        return end;
    });
    ReleaseSignals();
    Barrier(true);
    EachLive([](Member& member) {
        if (member.stage != Stage::Cuttable) return 0;
        member.stage = Stage::Done;
        return CutTail(*member.pending);
    });
    // Each archive written must still be the file its name names.
    EachLive([](Member& member) {
        if (member.stage == Stage::Stopped || !member.archive.written || member.archive.ArchiveFile.fd < 0) return 0;
        if (StillNamed(member.archive)) return 0;
        member.stage = Stage::Stopped;  // what is in the file stays; no put-back writes into it
        return CheckStillNamed(member.archive, WriteMode::Banner);
    });
    // A signal that came meanwhile ends the run once the lines of the archives written are out.
    if (ended_ == 0 && pending_ != nullptr) {
        ended_ = pending_();
        endAt_ = members_.size();
    }
    if (ended_ != 0) PutBackFrom(endAt_ + 1);
    for (size_t i = 0; i < members_.size(); ++i) {
        Member& member = *members_[i];
        if (member.archive.ArchiveFile.fd >= 0) {
            if (const int end = CloseArchive(member.archive); end != 0) {
                if (ended_ == 0 || endAt_ > i) {
                    ended_ = end;
                    endAt_ = i;
                }
                PutBackFrom(i + 1);
            }
        }
        // Standard output that cannot be written ends the run before the next archive, as if the
        // run had never come to it.
        if (!tell(member.archive.said) && i + 1 < members_.size()) {
            PutBackFrom(i + 1);
            break;
        }
    }
    return ended_;
}
