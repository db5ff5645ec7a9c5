// Finding the archive comment by walking the headers forward from the first byte.
#pragma once
#include <cstdint>

#include "files/Files.h"

// The position of the end record's comment-length field (the record's position + 20), or 0 when
// the walk cannot reach the archive's own end record.
uint32_t FindComment(DosFile& archive);
