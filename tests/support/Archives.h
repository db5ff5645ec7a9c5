// Archives built in memory, and the comment an archive holds: shared by the tests and the fuzz
// targets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A minimal stored archive, record after record from byte 0: one local header and its data per
// entry, the central directory, the end record and the comment.
struct ZipEntry {
    std::string name;
    std::string data;
    std::string fileComment;
};
std::string StoredArchive(const std::vector<ZipEntry>& entries, const std::string& comment = "");
// The comment-length field of the end record of an archive made by StoredArchive.
uint32_t EndRecordField(const std::string& archive);
// The archive with a zip64 end record and its locator put in front of its end record, whose own
// fields then hold the placeholders writers leave there past the limits (0xFFFF, 0xFFFFFFFF).
// extensible: bytes of the zip64 record's extensible data sector.
std::string WithZip64(const std::string& archive, uint32_t extensible = 0);
// Little-endian fields.
std::string Le16(uint32_t value);
std::string Le32(uint32_t value);
std::string Le64(uint64_t value);
// The comment an archive holds, as the length field of its last end record claims it (cut short
// where the file ends first).
std::string ArchiveComment(const std::string& archive);
// Little-endian fields read back, and a copy of bytes with some of them replaced.
uint32_t Field16(const std::string& bytes, size_t at);
uint32_t Field32(const std::string& bytes, size_t at);
std::string Replaced(std::string bytes, size_t at, const std::string& with);
