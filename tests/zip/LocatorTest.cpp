#include <gtest/gtest.h>

#include "files/Files.h"
#include "support/TestSupport.h"
#include "zip/Locator.h"

namespace {

uint32_t WalkBytes(const std::string& bytes) {
    TempDir dir;
    WriteBytes(dir.File("a.zip"), bytes);
    DosFile file;
    OpenArchiveFile(file, dir.File("a.zip"));
    EXPECT_EQ(IOResult(), 0);
    uint32_t result = FindComment(file);
    CloseFile(file);
    IOResult();
    return result;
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
    outer.replace(18, 4, Le32(0));   // compressed size 0 in the first local header
    outer.replace(6, 2, Le16(8));    // general-purpose flag 3: sizes follow the data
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

}  // namespace
