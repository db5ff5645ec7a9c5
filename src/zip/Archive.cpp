#include "zip/Archive.h"

#include <algorithm>

#include "comment/Lines.h"
#include "console/CheckIO.h"
#include "console/Console.h"
#include "console/Process.h"
#include "driver/Driver.h"
#include "zip/Locator.h"

DosFile ArchiveFile;
uint64_t CommentFieldOffset = 0;
int CommentsNotFound = 0;

namespace {

void CloseQuietly() {
    CloseFile(ArchiveFile);
    IOResult();  // a failed close is ignored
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

// A write that came up short: what it added behind the archive's old end is cut off again, so
// that no partial comment trails the archive.
[[noreturn]] void WriteFailed(uint64_t originalSize) {
    if (ArchiveFile.size > originalSize) {
        TruncateFile(ArchiveFile, originalSize);
        IOResult();
    }
    WriteText("Unable to write to file");
    NewLine();
    EndProgram(2);
}

}  // namespace

void ProcessArchive() {
    WriteText("Scanning ");
    WriteName(ZipName);
    WriteText(",  ");
    OpenArchiveFile(ArchiveFile, ZipName, ZipListedRegular);
    CheckIO("Opening");
    CommentFieldOffset = FromEnd ? FindCommentFromEnd(ArchiveFile) : FindComment(ArchiveFile);
    if (CommentFieldOffset == 0) {
        ++CommentsNotFound;
        return Skip("Unable to find comment.");
    }
    if (!TakeCommentFromWindow()) {
        SeekFile(ArchiveFile, CommentFieldOffset);
        CheckIO("Seeking");
        uint8_t field[2];
        if (ReadFile(ArchiveFile, field, 2) != 2) return Skip("Error reading file...");
        CommentLength = static_cast<uint16_t>(field[0] | (field[1] << 8));
        SeekFile(ArchiveFile, CommentFieldOffset + 2);
        CheckIO("Seeking");
        if (!ReadStoredComment()) return Skip("Error reading file...");
    }
    // The editor cannot show a comment longer than its buffer; refusing it, with the archive
    // untouched, drops no byte the user has not seen. Banner mode does not use the old comment.
    if (CommentLength > CommentBufferSize && ParamCount() <= 1) {
        WriteText("Too many lines to edit.");
        NewLine();
        EndProgram(2);
    }
    UpdateComment();
    CloseQuietly();
}

void WriteComment() {
    uint16_t oldLength = CommentLength;
    uint64_t originalSize = ArchiveFile.size;
    BuildComment();
    ClrEol();
    // The comment bytes go first and the length after them: a write that comes up short then
    // leaves the old length in front of bytes that exist, and readers still accept the archive.
    // Of the bytes, those that grow the file go first: when they do not fit (disk full, a size
    // limit) the file is cut back and the archive is as it was, the old comment untouched.
    uint64_t start = CommentFieldOffset + 2;
    uint32_t inPlace = originalSize > start ? uint32_t(std::min<uint64_t>(CommentLength, originalSize - start)) : 0;
    if (CommentLength > inPlace) {
        SeekFile(ArchiveFile, start + inPlace);
        CheckIO("Seeking...");
        uint32_t growth = CommentLength - inPlace;
        if (WriteFile(ArchiveFile, CommentBuffer.data() + inPlace, growth) != growth) WriteFailed(originalSize);
    }
    if (inPlace > 0) {
        SeekFile(ArchiveFile, start);
        CheckIO("Seeking...");
        if (WriteFile(ArchiveFile, CommentBuffer.data(), inPlace) != inPlace) WriteFailed(originalSize);
    }
    SeekFile(ArchiveFile, CommentFieldOffset);
    CheckIO("Seeking...");
    uint8_t field[2] = {static_cast<uint8_t>(CommentLength & 0xFF), static_cast<uint8_t>(CommentLength >> 8)};
    if (WriteFile(ArchiveFile, field, 2) != 2) WriteFailed(originalSize);
    // A shorter comment that ended the file must not leave the old one's tail behind it: readers
    // warn about data after the archive, or refuse it. Data that lay behind the comment stays.
    uint64_t oldEnd = CommentFieldOffset + 2 + oldLength;
    if (CommentLength < oldLength && oldEnd == ArchiveFile.size) {
        if (!TruncateFile(ArchiveFile, CommentFieldOffset + 2 + CommentLength)) WriteFailed(originalSize);
    }
}

void CloseArchiveIfOpen() {
    if (ArchiveFile.fd >= 0) CloseQuietly();
}
