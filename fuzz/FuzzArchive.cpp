// The default (the walk checked against the search from the end) and the search alone
// (--from-end), each with the comment read and the banner write that follows, over arbitrary file contents, each on a
// copy in memory. Afterwards the file is either unchanged (the archive was skipped, or refused because the longer
// comment would cover bytes behind the old one that are not zero, or held the new comment already) or holds the new
// comment at the end record found, with every other byte as it was.
#include <algorithm>
#include <string>

#include "FuzzSupport.h"
#include "comment/Lines.h"
#include "comment/Text.h"
#include "console/Console.h"
#include "driver/Tell.h"
#include "zip/Archive.h"
#include "zip/Locator.h"

namespace {

struct Banner {
    std::string rows[GridRows];
    std::string comment;  // what the archive must hold afterwards
};

// The empty banner, a one-line banner, and the longest comment there is (ten rows of 79).
Banner MakeBanner(int which) {
    Banner banner;
    if (which == 1) {
        banner.rows[0] = "Fuzzed banner";
        banner.comment = std::string(Signature) + "Fuzzed banner\r\n";
    } else if (which == 2) {
        banner.comment = std::string(Signature);
        for (auto& row : banner.rows) {
            row = std::string(79, 'x');
            banner.comment += row + "\r\n";
        }
    }
    return banner;
}

const Banner& Banners(int which) {
    static const Banner banners[3] = {MakeBanner(0), MakeBanner(1), MakeBanner(2)};
    return banners[which];
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

void StampOnce(const std::string& before, const Banner& banner, bool fromEnd) {
    const size_t size = before.size();
    MemoryFile file(before);

    StartQuietConsole();
    Grid rows;
    for (int r = 1; r <= GridRows; ++r) rows[r] = PadRight(banner.rows[r - 1], RowWidth);
    const StoredComment stamp = BuildComment(rows);
    FUZZ_CHECK(std::string(stamp.CommentBuffer.begin(), stamp.CommentBuffer.begin() + stamp.CommentLength) ==
               banner.comment);
    Archive archive;
    StoredComment stored;
    const EndRecordSearch search = fromEnd ? EndRecordSearch::FromEnd : EndRecordSearch::WalkChecked;
    if (FindArchiveComment(archive, ArchiveName{file.Name()}, search, stored) == CommentFound::Found) {
        FUZZ_CHECK(WriteComment(archive, stamp, WriteMode::Banner, nullptr) == 0);  // a write in memory never fails
        FUZZ_CHECK(CloseArchive(archive) == 0);
    }
    TellArchive(archive.said);  // the driver's: what the checks below read
    FlushConsole();             // lines into a file are held for the group's end: this archive is the group
    const std::string after = file.Bytes();

    if (Contains(FuzzOutput, "Data behind the comment.")) {
        // Refused only where the longer comment would cover bytes behind the old one that are
        // not all zero; the file untouched.
        FUZZ_CHECK(after == before);
        const uint64_t field = archive.CommentFieldOffset;
        FUZZ_CHECK(field >= 20 && field + 2 <= size);
        const uint64_t oldEnd = field + 2 + Field16(before, field), newEnd = field + 2 + banner.comment.size();
        FUZZ_CHECK(oldEnd < size && oldEnd < newEnd);
        const std::string covered = before.substr(oldEnd, std::min<uint64_t>(newEnd, size) - oldEnd);
        FUZZ_CHECK(covered.find_first_not_of('\0') != std::string::npos);
        return;
    }
    if (Contains(FuzzOutput, "Unchanged")) {
        // The comment stored is the new one already, and ends the file: nothing written.
        FUZZ_CHECK(after == before);
        const uint64_t field = archive.CommentFieldOffset;
        FUZZ_CHECK(field >= 20 && field + 2 + banner.comment.size() == size);
        FUZZ_CHECK(Field16(before, field) == banner.comment.size());
        FUZZ_CHECK(before.compare(field + 2, banner.comment.size(), banner.comment) == 0);
        return;
    }
    if (!Contains(FuzzOutput, "Updating")) {
        // The search after the write disagrees in either mode; the walk and the search only by default.
        FUZZ_CHECK(Contains(FuzzOutput, "Unable to find comment.") || Contains(FuzzOutput, "Error reading file...") ||
                   Contains(FuzzOutput, "End records disagree.") ||
                   Contains(FuzzOutput, "Signed: a new comment breaks the signature."));
        FUZZ_CHECK(after == before);
        return;
    }
    // The result is the comment-length field of an end record that lies in the file.
    const uint64_t field = archive.CommentFieldOffset;
    FUZZ_CHECK(field >= 20 && field + 2 <= size);
    FUZZ_CHECK(before.compare(field - 20, 4, "PK\x05\x06") == 0);
    // From the end: a record among the file's last bytes, and the directory its fields name ends
    // in front of it (right there, or earlier by the bytes in front its offsets do not count),
    // unless a zip64 locator stands in front.
    if (fromEnd) {
        FUZZ_CHECK(size - (field - 20) <= TailSize);
        if (field < 40 || before.compare(field - 40, 4, "PK\x06\x07") != 0)
            FUZZ_CHECK(uint64_t(Field16(before, field - 4)) + (uint64_t(Field16(before, field - 2)) << 16) +
                           Field16(before, field - 8) + (uint64_t(Field16(before, field - 6)) << 16) <=
                       field - 20);
    }
    const uint32_t oldLength = Field16(before, field);
    FUZZ_CHECK(field + 2 + oldLength <= size);  // the whole old comment was there to be read

    std::string expected = before;
    const std::string& comment = banner.comment;
    if (expected.size() < field + 2 + comment.size()) expected.resize(field + 2 + comment.size());
    expected.replace(field + 2, comment.size(), comment);
    expected[field] = static_cast<char>(comment.size() & 0xFF);
    expected[field + 1] = static_cast<char>(comment.size() >> 8);
    // A shorter comment that ended the file leaves no tail of the old one.
    if (comment.size() < oldLength && field + 2 + oldLength == size) expected.resize(field + 2 + comment.size());
    FUZZ_CHECK(after == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string before(reinterpret_cast<const char*>(data), size);
    const Banner& banner = Banners(size == 0 ? 0 : data[size - 1] % 3);
    StampOnce(before, banner, false);
    StampOnce(before, banner, true);
    return 0;
}
