#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "files/Files.h"
#include "support/TestSupport.h"
#include "zip/Locator.h"

namespace {

uint32_t WalkBytes(const std::string& bytes) {
    TempDir dir;
    WriteBytes(dir.File("a.zip"), bytes);
    DosFile file;
    EXPECT_FALSE(OpenArchiveFile(file, dir.File("a.zip")));
    ReadWindow window;
    return FindComment(file, window).field;
}

const std::string OneEntry = StoredArchive({{"a.txt", "0123456789", ""}});

std::string WithByte(std::string bytes, size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

struct WalkCase {
    const char* what;
    std::string bytes;
    uint32_t expected;
};

TEST(FindComment, WalksToTheEndRecordOrGivesZero) {
    std::string endOnly = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    // A local header claiming more data than the file holds.
    std::string overlong = OneEntry;
    overlong.replace(18, 4, Le32(5000));
    // A compressed size that wraps the 32-bit position back to the start: the walk must stop.
    std::string wraps = OneEntry;
    wraps.replace(18, 4, Le32(0xFFFFFFFFu - 30 - 5 + 1));
    const WalkCase cases[] = {
        {"empty file", "", 0},
        {"one stored entry, 5-byte name, 10 bytes", OneEntry, 116},
        {"the same with a 7-byte file comment", StoredArchive({{"a.txt", "0123456789", "1234567"}}), 123},
        {"only an end record", endOnly, 20},
        {"end record signature alone at the end of the file", std::string("PK\x05\x06", 4), 20},
        {"other leading bytes", "MZ" + OneEntry, 0},
        {"a stub in front", std::string(64, 'x') + OneEntry, 0},
        {"fewer than 4 bytes", "PK\x03", 0},
        {"local data runs past the end", overlong, 0},
        {"a step that wraps around to the start", wraps, 0},
        {"a local header cut inside its fixed part", OneEntry.substr(0, 29), 0},
        {"unknown signature between records", WithByte(OneEntry, 45 + 3, '\x09'), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WalkBytes(c.bytes), c.expected) << c.what;
}

TEST(FindComment, EndRecordMustCloseItsOwnDirectory) {
    // A streamed archive (sizes in a data descriptor, so the local header says 0) whose first
    // entry is a stored ZIP: the walk steps into the inner archive and meets its end record.
    std::string inner = StoredArchive({{"in.txt", "inner", ""}});
    std::string outer = StoredArchive({{"inner.zip", inner, ""}, {"b.txt", "bbbb", ""}}, "outer");
    outer.replace(18, 4, Le32(0));  // compressed size 0 in the first local header
    outer.replace(6, 2, Le16(8));   // general-purpose flag 3: sizes follow the data
    EXPECT_EQ(WalkBytes(outer), 0u);
    // Without the stored size trick the walk still finds the outer record.
    std::string plain = StoredArchive({{"inner.zip", inner, ""}, {"b.txt", "bbbb", ""}}, "outer");
    EXPECT_EQ(WalkBytes(plain), EndRecordField(plain));
}

TEST(FindComment, EndRecordCutShortIsStillFound) {
    // The directory fields lie outside the file: the record is taken by its signature, so the
    // caller's read of the length field reports the damage.
    std::string cut = OneEntry.substr(0, 96 + 10);
    EXPECT_EQ(WalkBytes(cut), 116u);
}

TEST(FindComment, WalksManyEntries) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 500; ++i) entries.push_back({"f" + std::to_string(i), std::string(i % 7, 'x'), ""});
    std::string archive = StoredArchive(entries, "hello");
    EXPECT_EQ(WalkBytes(archive), EndRecordField(archive));
}

// The walk's reads, counted through the system-call seam; the failRead-th read fails.
struct CountedWalk {
    uint64_t result;
    int reads;
    uint16_t code;  // the failure code the walk left
    size_t asked;   // bytes the reads asked for
};

CountedWalk WalkCounted(const std::string& bytes, int failRead = 0) {
    TempDir dir;
    WriteBytes(dir.File("a.zip"), bytes);
    DosFile file;
    EXPECT_FALSE(OpenArchiveFile(file, dir.File("a.zip")));
    CountedReads counted(failRead);
    ReadWindow window;
    const EndRecordFound found = FindComment(file, window);
    CountedWalk walk{found.field, 0, found.failure.code, 0};
    walk.reads = counted.Reads();
    walk.asked = counted.Asked();
    return walk;
}

// One entry named "a" whose data puts the record behind it at the given position.
std::string EntryEndingAt(uint32_t at, const std::string& comment = "") {
    return StoredArchive({{"a", std::string(at - 31, 'x'), ""}}, comment);
}

struct WindowCase {
    const char* what;
    std::string bytes;
    uint32_t expected;  // 0, or the end record's field
    int reads;          // at most
};

// Headers across the ends of reads, wherever the reads end: the walk finds the record each time.
TEST(FindComment, ReadsThroughAWindow) {
    constexpr uint32_t W = WindowSize;
    const std::string longest(65535, 'c');  // a tail as long as it gets, read apart from the front
    std::string cutAtWindow = EntryEndingAt(W - 10 - 47).substr(0, W);  // end record cut at the window's end
    std::string runsPast = StoredArchive({{"a", std::string(W - 10 - 31, 'x'), ""}, {"b", "y", ""}});
    runsPast.replace(W - 10 + 18, 4, Le32(1 << 20));  // the second entry claims 1 MiB
    std::string huge(3 * W, 'h');
    const WindowCase cases[] = {
        // A file no longer than the tail the search from the end reads is read whole, at once.
        {"a file shorter than the window", OneEntry, 116, 1},
        {"a file exactly one window long", EntryEndingAt(W - 32 - 47, "0123456789"), W - 32 + 20, 1},
        {"a local header across the window's end",
         StoredArchive({{"a", std::string(W - 10 - 31, 'x'), ""}, {"b", "y", ""}}), W - 10 + 32 + 2 * 47 + 20, 2},
        {"a central header across the window's end", EntryEndingAt(W - 20), W - 20 + 47 + 20, 2},
        {"the end record across the window's end", EntryEndingAt(W - 10 - 47), W - 10 + 20, 1},
        {"only the end record's signature in the window", EntryEndingAt(W - 4 - 47), W - 4 + 20, 1},
        {"the end record cut short where the file ends, at the window's end", cutAtWindow, W - 10 + 20, 1},
        {"local data running past the end, behind the first window", runsPast, 0, 2},
        // The same with the longest comment behind: the front and the tail are read apart.
        {"a local header across the front's end",
         StoredArchive({{"a", std::string(SmallWindowSize - 10 - 31, 'x'), ""}, {"b", "y", ""}}, longest),
         SmallWindowSize - 10 + 32 + 2 * 47 + 20, 2},
        {"a local header across the first small read's end",
         StoredArchive({{"a", std::string(SmallWindowSize - 10 - 31, 'x'), ""}, {"b", std::string(W, 'y'), ""}},
                       longest),
         uint32_t(SmallWindowSize - 10 + 31 + W + 2 * 47 + 20), 3},
        {"entries larger than the window", StoredArchive({{"a", huge, ""}, {"b", huge, ""}}),
         uint32_t(2 * (31 + huge.size()) + 2 * 47 + 20), 3},
    };
    for (const auto& c : cases) {
        CountedWalk walk = WalkCounted(c.bytes);
        EXPECT_EQ(walk.result, c.expected) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(c.expected, EndRecordField(c.bytes)) << c.what << ": the case itself";
        }
        EXPECT_LE(walk.reads, c.reads) << c.what;
    }
    // Behind a large entry a small read does: a whole window for one header is copying for nothing.
    // The tail (and the byte past it) is read whole: the search from the end reads it anyway.
    EXPECT_LE(WalkCounted(StoredArchive({{"a", huge, ""}, {"b", huge, ""}})).asked,
              TailSize + 20 + 1 + 2 * SmallWindowSize);
}

// An archive of a few entries whose bytes in front of the tail fit a window, as most are: a small
// read for the first header, one for the rest in front of the tail, and one for the tail, which
// the search from the end then has; no byte read twice.
TEST(FindComment, AFrontThatFitsAWindowAndTheTailCostThreeReads) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 10; ++i) entries.push_back({"site/page" + std::to_string(i), std::string(9000, 'p'), ""});
    const std::string archive = StoredArchive(entries, "stamp");
    ASSERT_GT(archive.size(), TailSize + 20 + SmallWindowSize);
    ASSERT_LT(archive.size(), TailSize + 20 + WindowSize);
    CountedWalk walk = WalkCounted(archive);
    EXPECT_EQ(walk.result, EndRecordField(archive));
    EXPECT_EQ(walk.reads, 3);
    // The second header stands behind the first entry's 30 + 10 + 9000 bytes.
    EXPECT_EQ(walk.asked, archive.size() + 1 - (30 + 10 + 9000 - SmallWindowSize))
        << "no byte twice, the first entry's data behind the small read never, one past the end";
}

int Advised = 0;
int CountedAdvise(int, off_t, off_t) { return ++Advised, 0; }
bool Cold(int, off_t) { return false; }
bool Warm(int, off_t) { return true; }

// Entries far apart, each larger than a quarter window: the search from the end reads the tail
// first, its directory says where every local header stands, and the walk reads a header's worth
// at each, never the entries' data; with many of them, the reads are asked for together first,
// unless the cache holds them already.
TEST(FindCommentChecked, WalksFarHeadersByTheDirectory) {
    for (const auto& [count, cold] : {std::pair{10, true}, std::pair{200, true}, std::pair{200, false}}) {
        std::vector<ZipEntry> entries;
        for (int i = 0; i < count; ++i) entries.push_back({"big" + std::to_string(i), std::string(20000, 'b'), ""});
        const std::string archive = StoredArchive(entries, "spread");
        TempDir dir;
        WriteBytes(dir.File("a.zip"), archive);
        DosFile file;
        ASSERT_FALSE(OpenArchiveFile(file, dir.File("a.zip")));
        Advised = 0;
        CountedReads counted;
        Sys.advise = CountedAdvise;
        Sys.cached = cold ? Cold : Warm;
        ReadWindow window;
        const EndRecordFound found = FindCommentChecked(file, window);
        EXPECT_EQ(found.field, EndRecordField(archive)) << count;
        EXPECT_FALSE(found.ambiguous) << count;
        // The tail, and a header's worth for each entry in front of it.
        EXPECT_LE(counted.Asked(), TailSize + 20 + size_t(count) * 512) << count;
        EXPECT_LE(counted.Reads(), count + 1) << count;
        int inFront = 0;  // local headers in front of the tail
        for (size_t at = 0, i = 0; i < entries.size(); at += 30 + entries[i].name.size() + 20000, ++i)
            inFront += at < archive.size() - (TailSize + 20) ? 1 : 0;
        EXPECT_EQ(Advised, count < 64 || !cold ? 0 : inFront)
            << count << ": the headers in front of the tail, asked for first on a cold cache";
    }
}

TEST(FindComment, ManyEntriesCostAFewReads) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 3000; ++i) entries.push_back({"f" + std::to_string(1000 + i), "abc", "note"});
    std::string archive = StoredArchive(entries, "many");
    CountedWalk walk = WalkCounted(archive);
    EXPECT_EQ(walk.result, EndRecordField(archive));
    // About one read per window's worth of bytes, where one read per header would be 6,000.
    EXPECT_LE(walk.reads, int(archive.size() / (WindowSize - 46)) + 2);
}

TEST(FindComment, AFailedReadEndsTheWalkWithItsCode) {
    std::string twoWindows = StoredArchive({{"a", std::string(20000, 'a'), ""}}, std::string(65535, 'c'));
    for (int failing : {1, 2}) {
        CountedWalk walk = WalkCounted(twoWindows, failing);
        EXPECT_EQ(walk.result, 0u) << "read " << failing;
        EXPECT_EQ(walk.code, 30) << "read " << failing;
        EXPECT_EQ(walk.reads, failing) << "no read after the failed one";
    }
}

// Each archive's search reads into a window of its own: what one search read is never taken for
// another archive's bytes, however the positions meet.
TEST(ReadWindow, BelongsToTheArchiveItWasReadFrom) {
    TempDir dir;
    const std::string first = StoredArchive({{"a.txt", "first", ""}}, "first comment");
    const std::string second = StoredArchive({{"b.txt", "other", ""}}, "other comment");
    ASSERT_EQ(EndRecordField(first), EndRecordField(second)) << "the same positions in both";
    WriteBytes(dir.File("a.zip"), first);
    WriteBytes(dir.File("b.zip"), second);
    DosFile a, b;
    ASSERT_FALSE(OpenArchiveFile(a, dir.File("a.zip")));
    ASSERT_FALSE(OpenArchiveFile(b, dir.File("b.zip")));
    ReadWindow ofA, ofB;
    const uint64_t field = FindCommentChecked(a, ofA).field;
    ASSERT_EQ(FindCommentChecked(b, ofB).field, field);
    const uint8_t* held = ofA.Bytes(field + 2, 13);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(held), 13), "first comment");
    ofA.Release();
    EXPECT_EQ(ofA.Bytes(field + 2, 13), nullptr) << "a window given back holds nothing";
    EXPECT_NE(ofB.Bytes(field + 2, 13), nullptr);
}

}  // namespace
