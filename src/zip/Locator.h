// Finding the archive comment by walking the headers forward from the first byte.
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

// The position of the end record's comment-length field (the record's position + 20), or 0 when
// the walk cannot reach the archive's own end record. A failed read ends the walk with 0 and
// leaves its failure code.
uint32_t FindComment(DosFile& archive);
// The count bytes at pos of the archive last walked, when the walk's window holds them all;
// nullptr otherwise. Lets the caller take the comment without reading it again.
const uint8_t* WindowBytes(uint32_t pos, uint32_t count);
