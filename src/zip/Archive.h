// Reading an archive's comment and rewriting it in place.
#pragma once
#include <cstdint>

#include "comment/Lines.h"
#include "files/Files.h"

extern DosFile ArchiveFile;          // the open archive, one at a time
extern uint64_t CommentFieldOffset;  // the comment-length field; 0: not found
extern int CommentsNotFound;         // archives of this run answered "Unable to find comment."

// Prints the "Scanning" line, opens ZipName, finds and reads its comment, updates it and closes.
void ProcessArchive();
// Writes Lines as the archive's comment, in place.
void WriteComment();
// Closes the archive when a fatal exit left it open.
void CloseArchiveIfOpen();
