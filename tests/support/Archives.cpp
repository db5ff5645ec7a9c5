/*
 * Builds small ZIP archives in memory as byte strings, and reads or patches fields in them.
 * Numbers are written low byte first through Le16, on which the wider writers rest. StoredArchive
 * makes a plain archive, which WithZip64 can turn into a ZIP64 one; EndRecordField locates the end
 * record for both WithZip64 and ArchiveComment.
 */
#include "support/Archives.h"

// Bits above the low 16 are dropped: 0x12345 gives the bytes 45 23.
std::string Le16(uint32_t value) {
    return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string Le32(uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }

std::string Le64(uint64_t value) { return Le32(uint32_t(value)) + Le32(uint32_t(value >> 32)); }

std::string StoredArchive(const std::vector<ZipEntry>& entries, const std::string& comment) {
    std::string local, central;
    for (const auto& entry : entries) {
        uint32_t offset = static_cast<uint32_t>(local.size());
        // The run of fields both headers share, from the version needed to the name length. The
        // CRC is 0 whatever the data; 0x21 is the DOS date 1 January 1980.
        std::string common = Le16(20) + Le16(0) + Le16(0) + Le16(0) + Le16(0x21) + Le32(0) +
                             Le32(static_cast<uint32_t>(entry.data.size())) +
                             Le32(static_cast<uint32_t>(entry.data.size())) +
                             Le16(static_cast<uint32_t>(entry.name.size()));
        local += std::string("PK\x03\x04", 4) + common + Le16(0) + entry.name + entry.data;
        central += std::string("PK\x01\x02", 4) + Le16(20) + common + Le16(0) +
                   Le16(static_cast<uint32_t>(entry.fileComment.size())) + Le16(0) + Le16(0) + Le32(0) + Le32(offset) +
                   entry.name + entry.fileComment;
    }
    std::string end = std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(static_cast<uint32_t>(entries.size())) +
                      Le16(static_cast<uint32_t>(entries.size())) + Le32(static_cast<uint32_t>(central.size())) +
                      Le32(static_cast<uint32_t>(local.size())) + Le16(static_cast<uint32_t>(comment.size()));
    return local + central + end + comment;
}

// Gives the offset of the comment length, 20 bytes past the last end signature; the archive must
// hold one.
uint32_t EndRecordField(const std::string& archive) {
    return static_cast<uint32_t>(archive.rfind(std::string("PK\x05\x06", 4)) + 20);
}

std::string WithZip64(const std::string& archive, uint32_t extensible) {
    size_t end = EndRecordField(archive) - 20;
    auto field = [&](size_t at, int width) {
        uint64_t value = 0;
        for (int k = width - 1; k >= 0; --k) value = value << 8 | uint8_t(archive[end + at + k]);
        return value;
    };
    uint64_t count = field(10, 2), size = field(12, 4), offset = field(16, 4);
    // The size field leaves out the record's first 12 bytes, so 56 fixed bytes count as 44.
    std::string record = std::string("PK\x06\x06", 4) + Le64(44 + extensible) + Le16(45) + Le16(45) + Le32(0) +
                         Le32(0) + Le64(count) + Le64(count) + Le64(size) + Le64(offset) + std::string(extensible, 'e');
    std::string locator = std::string("PK\x06\x07", 4) + Le32(0) + Le64(end) + Le32(1);
    std::string tail = archive.substr(end);
    // All ones in the counts, size and offset send a reader to the ZIP64 record, which starts
    // where the end record stood.
    tail.replace(8, 4, Le16(0xFFFF) + Le16(0xFFFF));
    tail.replace(12, 8, Le32(0xFFFFFFFF) + Le32(0xFFFFFFFF));
    return archive.substr(0, end) + record + locator + tail;
}

std::string ArchiveComment(const std::string& archive) {
    const uint32_t field = EndRecordField(archive);
    const size_t length = static_cast<uint8_t>(archive[field]) | static_cast<uint8_t>(archive[field + 1]) << 8;
    return archive.substr(field + 2, length);
}

uint32_t Field16(const std::string& bytes, size_t at) { return uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8); }

uint32_t Field32(const std::string& bytes, size_t at) { return Field16(bytes, at) | (Field16(bytes, at + 2) << 16); }

// Overwrites in place: "XY" at 2 in "abcdef" gives "abXYef".
std::string Replaced(std::string bytes, size_t at, const std::string& with) {
    return bytes.replace(at, with.size(), with);
}
