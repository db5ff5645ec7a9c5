// Finding the archive comment: by walking the headers forward from the first byte (the default),
// or by a search back from the end of the file, the way readers find it (--from-end).
#pragma once
#include <cstdint>

#include "files/Files.h"

// The walk reads the archive through a window of its own, this many bytes at a time: a header
// inside bytes already read costs no system call. (64 KiB measured fastest of 4 to 256 KiB:
// smaller windows cost more reads, larger ones more copying than they save; see BENCHMARKS.md.)
constexpr uint32_t WindowSize = 64 * 1024;
// After a step that jumped far past the window the entries here are large, and the next header
// is likely far again: then a small read does, instead of copying a whole window for one header.
constexpr uint32_t SmallWindowSize = 4 * 1024;
// The search from the end looks for the end record in the file's last bytes: the 22 bytes of the
// record and the longest comment behind it.
constexpr uint32_t TailSize = 22 + 65535;

// The position of the end record's comment-length field (the record's position + 20), or 0 when
// the walk cannot reach the archive's own end record. Positions are 64-bit: the walk never wraps.
// A failed read ends the walk with 0 and leaves its failure.
uint64_t FindComment(DosFile& archive);
// The same found from the end: the last end record in the file's last TailSize bytes that is
// consistent (it, or the zip64 end record its locator names, closes a central directory ending
// right in front of it, in this file). 0 when there is none, and when one consistent record lies
// inside the comment of another: which of them is the archive's cannot be told (ambiguous, when
// given, then says so). Reads the tail once (unless the walk's last read holds it already) and a
// zip64 end record lying before it; a failed read gives 0 and leaves its failure.
uint64_t FindCommentFromEnd(DosFile& archive, bool* ambiguous = nullptr);
// The default: the walk, checked against the search from the end. The record both find, or the
// one only one of them finds; 0 with disagree set when they find records at different places or
// the search cannot tell which record is the archive's; 0 when neither finds one. A failed read
// (of either) leaves its failure: then nothing found can be trusted.
uint64_t FindCommentChecked(DosFile& archive, bool& disagree);
// The count bytes at pos of the archive last searched, when the bytes read for it hold them all;
// nullptr otherwise. Lets the caller take the comment without reading it again.
const uint8_t* WindowBytes(uint64_t pos, uint32_t count);
