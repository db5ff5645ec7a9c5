// --from-end: the end record found by a search back from the end of the file, as readers find it,
// and only when it is consistent. Whole banner runs on small fixtures: each archive is either
// stamped at the record expected, with every other byte as it was, or left untouched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "comment/Lines.h"
#include "files/Files.h"
#include "support/TestSupport.h"
#include "zip/Locator.h"

namespace {

const std::string Banner = "From the end\r\n";
const std::string Stamped = std::string(Signature) + Banner;

const std::string Plain = StoredArchive({{"a.txt", "0123456789", ""}, {"b.txt", "bb", "note"}}, "old comment");
const uint32_t PlainField = EndRecordField(Plain);

// A stub in front of the archive, with every offset moved by its length, as `zip -A` adjusts a
// self-extracting archive.
std::string WithAdjustedStub(const std::string& archive, const std::string& stub) {
    std::string moved = stub + archive;
    size_t end = stub.size() + EndRecordField(archive) - 20;
    uint32_t directory = Field32(archive, EndRecordField(archive) - 4);
    moved.replace(end + 16, 4, Le32(directory + uint32_t(stub.size())));
    for (size_t at = stub.size() + directory; moved.compare(at, 4, "PK\x01\x02", 4) == 0;) {
        moved.replace(at + 42, 4, Le32(Field32(moved, at + 42) + uint32_t(stub.size())));
        at += 46 + Field16(moved, at + 28) + Field16(moved, at + 30) + Field16(moved, at + 32);
    }
    return moved;
}

// An end record for pos (in the final file) that closes a directory of its own: a directory of
// pos bytes from byte 0.
std::string ForgedEndRecord(uint32_t pos, uint32_t commentLength) {
    return std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(1) + Le16(1) + Le32(pos) + Le32(0) +
           Le16(commentLength);
}

constexpr int64_t NotFound = -1;  // "Unable to find comment.", untouched
constexpr int64_t CutShort = -2;  // found, but "Error reading file...", untouched
constexpr int64_t Disagree = -3;  // "End records disagree.", untouched
constexpr int64_t Same = -4;      // the default stamps where --from-end does

struct FromEndCase {
    const char* what;
    std::string bytes;
    int64_t field;             // where --from-end stamps the comment-length field, or NotFound or CutShort
    int64_t byDefault = Same;  // where the default (the walk checked against the search) stamps it
};

std::vector<FromEndCase> Cases() {
    std::vector<FromEndCase> cases;
    cases.push_back({"an archive the walk reaches too", Plain, PlainField});
    std::string endOnly = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    cases.push_back({"only an end record", endOnly, 20});

    // Sizes behind the data: the first local header says 0, which stops the walk.
    std::string streamed = Replaced(Replaced(Plain, 6, Le16(8)), 18, Le32(0));
    cases.push_back({"sizes behind the data", streamed, PlainField});

    std::string stub = "#!/bin/sh\nexec unzip \"$0\"\n" + std::string(40, 'S');
    cases.push_back(
        {"a stub in front, offsets adjusted", WithAdjustedStub(Plain, stub), int64_t(PlainField + stub.size())});
    // Bytes in front that the offsets do not count (a stub put in front of an archive as it was
    // made): its directory lies moved by them, header by header.
    cases.push_back({"a stub in front, offsets not adjusted", stub + Plain, int64_t(PlainField + stub.size())});

    // A whole ZIP in the comment, ending the file: readers that search from the end take it for
    // the archive, with the outer one's bytes in front of it; the outer record is consistent too.
    // Which of the two is the archive cannot be told.
    std::string inner = StoredArchive({{"in.txt", "inner", ""}}, "inner comment");
    std::string holder = StoredArchive({{"a.txt", "0123456789", ""}}, inner);
    cases.push_back({"a comment holding a whole ZIP", holder, NotFound, Disagree});
    // Its records close nothing where they lie when anything follows them.
    std::string followed = StoredArchive({{"a.txt", "0123456789", ""}}, inner + "tail");
    cases.push_back({"a comment holding a whole ZIP and more", followed, int64_t(followed.size() - inner.size() - 6)});

    // A forged record in the comment, consistent where it lies: which record is the archive's?
    uint32_t directory = Field32(Plain, PlainField - 4);
    std::string forgedText = "0123456789";
    uint32_t forgedAt = PlainField + 2 + uint32_t(forgedText.size());
    std::string forgedComment = forgedText + ForgedEndRecord(forgedAt, 0);
    forgedComment.replace(forgedText.size() + 12, 8, Le32(forgedAt - directory) + Le32(directory));
    std::string forged = Plain.substr(0, PlainField) + Le16(uint32_t(forgedComment.size())) + forgedComment;
    cases.push_back({"a comment holding a forged consistent end record", forged, NotFound, Disagree});

    // Entry data holding a record whose comment covers the real directory and end record.
    const uint32_t dataAt = 30 + 5;
    std::string fake = ForgedEndRecord(dataAt + 4, 0xFFFF);
    std::string covering = StoredArchive({{"a.txt", "xxxx" + fake + "yyyy", ""}}, "old");
    cases.push_back({"entry data holding a record whose comment covers the directory", covering, NotFound, Disagree});

    // Two consistent records, neither inside the other's comment: the last one is the archive's.
    std::string appended = StoredArchive({{"a.txt", "0123456789", ""}});
    uint32_t appendedAt = uint32_t(appended.size()) + 6;
    uint32_t appendedDirectory = Field32(appended, appended.size() - 6);
    std::string second = ForgedEndRecord(appendedAt, 0);
    second.replace(12, 8, Le32(appendedAt - appendedDirectory) + Le32(appendedDirectory));
    cases.push_back(
        {"a second consistent record behind the comment", appended + "gap..." + second, appendedAt + 20, Disagree});

    // zip64: the locator in front of the end record names the zip64 end record.
    std::string zip64 = WithZip64(Plain);
    const uint32_t zip64Field = EndRecordField(zip64);
    const size_t locator = zip64Field - 20 - 20;
    cases.push_back({"zip64 records, the end record's fields placeholders", zip64, zip64Field});
    std::string farRecord = WithZip64(Plain, 70000);
    cases.push_back({"zip64 end record in front of the tail (extensible data)", farRecord, EndRecordField(farRecord)});
    cases.push_back(
        {"zip64 locator pointing outside the file", Replaced(zip64, locator + 8, Le64(zip64.size() + 1000)), NotFound});
    cases.push_back(
        {"zip64 locator pointing at the first local header", Replaced(zip64, locator + 8, Le64(0)), NotFound});
    cases.push_back(
        {"zip64 locator pointing into the locator itself", Replaced(zip64, locator + 8, Le64(locator - 30)), NotFound});
    cases.push_back({"zip64 locator on another disk", Replaced(zip64, locator + 4, Le32(1)), NotFound});
    cases.push_back({"zip64 locator counting two disks", Replaced(zip64, locator + 16, Le32(2)), NotFound});
    const size_t record = locator - 56;
    cases.push_back({"zip64 record on another disk", Replaced(zip64, record + 16, Le32(1)), NotFound});
    cases.push_back({"zip64 record's directory on another disk", Replaced(zip64, record + 20, Le32(1)), NotFound});
    cases.push_back({"zip64 record's directory not ending in front of it",
                     Replaced(zip64, record + 48, Le64(directory + 1)), NotFound});
    // A locator is taken whatever the end record holds: real values there do not save a bad one.
    std::string realFields =
        Replaced(Replaced(zip64, zip64Field - 12, Plain.substr(PlainField - 12, 12)), locator + 8, Le64(0));
    cases.push_back({"a bad locator in front of an end record with real fields", realFields, NotFound});

    // The walk does not look at disk numbers: the record it finds is taken.
    cases.push_back({"end record on another disk", Replaced(Plain, PlainField - 16, Le16(1)), NotFound, PlainField});
    cases.push_back(
        {"end record's directory on another disk", Replaced(Plain, PlainField - 14, Le16(1)), NotFound, PlainField});
    cases.push_back({"directory offset and size not ending at the record",
                     Replaced(Plain, PlainField - 4, Le32(directory - 1)), NotFound});

    cases.push_back({"a comment length reaching past the end", Replaced(Plain, PlainField, Le16(500)), CutShort});
    cases.push_back({"the file ending inside the comment length", Plain.substr(0, PlainField + 1), CutShort});
    cases.push_back(
        {"the file ending inside the record's fields", Plain.substr(0, PlainField - 1), NotFound, CutShort});
    cases.push_back({"an empty file", "", NotFound});
    cases.push_back({"an end record signature alone", std::string("PK\x05\x06", 4), NotFound, CutShort});

    // The search covers the end record and the longest comment, and no byte more.
    std::string longest = StoredArchive({{"a.txt", "0123456789", ""}}, std::string(65535, 'c'));
    cases.push_back({"the longest comment ending the file", longest, EndRecordField(longest)});
    cases.push_back({"the longest comment and one byte behind it", longest + "t", NotFound, EndRecordField(longest)});
    return cases;
}

std::string StampedBytes(const std::string& before, size_t field) {
    std::string expected = before;
    uint32_t oldLength = before.size() >= field + 2 ? Field16(before, field) : 0;
    if (expected.size() < field + 2 + Stamped.size()) expected.resize(field + 2 + Stamped.size());
    expected.replace(field + 2, Stamped.size(), Stamped);
    expected.replace(field, 2, Le16(uint32_t(Stamped.size())));
    if (Stamped.size() < oldLength && field + 2 + oldLength == before.size())
        expected.resize(field + 2 + Stamped.size());
    return expected;
}

// A run on the case's archive, with the options given; checks that it is stamped at field or left
// untouched with the message field stands for.
void ExpectStamped(const FromEndCase& c, const std::vector<std::string>& options, int64_t field) {
    TempDir dir;
    std::string archive = dir.File("a.zip"), banner = dir.File("banner.txt");
    WriteBytes(archive, c.bytes);
    WriteBytes(banner, Banner);
    std::vector<std::string> args = options;
    args.insert(args.end(), {archive, banner});
    const std::string what = std::string(c.what) + (options.empty() ? " (default)" : " (--from-end)");
    EXPECT_EQ(RunWithKeys(args, ""), field < 0 ? 3 : 0) << what << Output;  // a skip is 3
    std::string after = ReadBytes(archive);
    if (field < 0) {
        std::string says = field == NotFound   ? ",  Unable to find comment.\n"
                           : field == CutShort ? ",  Error reading file...\n"
                                               : ",  End records disagree.\n";
        EXPECT_NE(Output.find(says), std::string::npos) << what << Output;
        EXPECT_TRUE(after == c.bytes) << what << ": untouched";
    } else {
        EXPECT_NE(Output.find(",  Updating  \n"), std::string::npos) << what << Output;
        EXPECT_EQ(c.bytes.compare(size_t(field) - 20, 4, "PK\x05\x06", 4), 0) << what << ": the case itself";
        EXPECT_TRUE(after == StampedBytes(c.bytes, size_t(field))) << what;
    }
}

TEST(FromEnd, StampsOnlyAConsistentRecordThatIsNotAmbiguous) {
    for (const auto& c : Cases()) ExpectStamped(c, {"--from-end"}, c.field);
}

// Without the option the walk is checked against the search: the record both find, or the one
// only one finds, is stamped; records they do not agree on leave the archive alone.
TEST(FromEnd, TheDefaultTakesTheRecordEitherFindsUnlessTheyDisagree) {
    for (const auto& c : Cases()) ExpectStamped(c, {}, c.byDefault == Same ? c.field : c.byDefault);
}

TEST(FromEnd, MoreThan65535EntriesWithoutZip64Records) {
    // Counts at 0xFFFF, as some writers leave them, the directory's offset and size real.
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 70000; ++i) entries.push_back({"f" + std::to_string(i), "", ""});
    std::string archive = StoredArchive(entries, "old");
    const uint32_t field = EndRecordField(archive);
    archive.replace(field - 12, 4, Le16(0xFFFF) + Le16(0xFFFF));
    TempDir dir;
    WriteBytes(dir.File("a.zip"), archive);
    WriteBytes(dir.File("b.txt"), Banner);
    EXPECT_EQ(RunWithKeys({"--from-end", dir.File("a.zip"), dir.File("b.txt")}, ""), 0) << Output;
    EXPECT_TRUE(ReadBytes(dir.File("a.zip")) == StampedBytes(archive, field));
}

// The search's reads, through the system-call seam: the tail in one read, and a zip64 end record
// that lies in front of the tail in one more. A failed read gives 0 and its code.
struct Search {
    uint64_t result;
    int reads;
    uint16_t code;
};

// The window of the last search: the comment is taken from it.
ReadWindow window;

Search SearchCounted(const std::string& bytes, int failRead = 0) {
    TempDir dir;
    WriteBytes(dir.File("a.zip"), bytes);
    DosFile file;
    EXPECT_FALSE(OpenArchiveFile(file, dir.File("a.zip")));
    CountedReads counted(failRead);
    const EndRecordFound found = FindCommentFromEnd(file, window);
    Search search{found.field, 0, found.failure.code};
    search.reads = counted.Reads();
    return search;
}

// The search for the signature takes 32 positions at a time: a record at any place among them, and
// at the very first and last places the tail allows, is found; so is one whose "PK" ends a step
// and whose other two bytes begin the next. Decoys (a "PK" with other bytes behind it) stand in
// every step in front of it.
TEST(FromEnd, FindsTheRecordWhereverItStands) {
    for (size_t lead = 0; lead < 70; ++lead) {
        std::string decoys;
        for (size_t i = 0; i + 4 <= lead; i += 4) decoys += "PK\x03\x05";
        decoys.resize(lead, 'd');
        const std::string archive = StoredArchive({{"a", decoys, ""}}, "c" + std::string(lead % 5, 'x'));
        EXPECT_EQ(SearchCounted(archive).result, EndRecordField(archive)) << lead;
        // The longest comment: the record at the tail's first byte.
        const std::string longest = StoredArchive({{"a", decoys, ""}}, std::string(65535, 'L'));
        EXPECT_EQ(SearchCounted(longest).result, EndRecordField(longest)) << lead;
    }
}

TEST(FromEnd, ReadsTheTailOnce) {
    std::string large = StoredArchive({{"a", std::string(3 * WindowSize, 'x'), ""}}, "old");
    std::string farRecord = WithZip64(Plain, 70000);
    const struct {
        const char* what;
        std::string bytes;
        int reads;
    } cases[] = {
        {"small archive", Plain, 1},
        {"archive larger than the tail", large, 1},
        {"zip64 record inside the tail", WithZip64(large), 1},
        {"zip64 record in front of the tail", farRecord, 2},
    };
    for (const auto& c : cases) {
        Search search = SearchCounted(c.bytes);
        EXPECT_EQ(search.result, EndRecordField(c.bytes)) << c.what;
        EXPECT_EQ(search.reads, c.reads) << c.what;
        EXPECT_EQ(search.code, 0) << c.what;
        // The comment is taken from the bytes read: no read after the search.
        EXPECT_NE(window.Bytes(search.result, 5), nullptr) << c.what;
    }
    for (int failing : {1, 2}) {
        Search search = SearchCounted(farRecord, failing);
        EXPECT_EQ(search.result, 0u) << "read " << failing;
        EXPECT_EQ(search.code, 30) << "read " << failing;
        EXPECT_EQ(search.reads, failing) << "no read after the failed one";
    }
}

}  // namespace
