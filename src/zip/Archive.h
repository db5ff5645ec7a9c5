// Reading an archive's comment and rewriting it in place.
#pragma once
#include <array>
#include <cstdint>

#include "files/Files.h"

constexpr uint32_t CommentBufferSize = 1900;

extern DosFile ArchiveFile;                                   // the open archive, one at a time
extern std::array<uint8_t, CommentBufferSize> CommentBuffer;  // the comment, as stored
extern uint16_t CommentLength;                                // its length, as in the end record
extern uint64_t CommentFieldOffset;                           // the comment-length field; 0: not found
extern int CommentsNotFound;                                  // archives of this run answered "Unable to find comment."

// Prints the "Scanning" line, opens ZipName, finds and reads its comment, updates it and closes.
void ProcessArchive();
// Writes Lines as the archive's comment, in place.
void WriteComment();
// Closes the archive when a fatal exit left it open.
void CloseArchiveIfOpen();
