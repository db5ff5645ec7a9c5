// Reading an archive's comment and rewriting it in place.
#pragma once
#include <cstdint>

#include "comment/Lines.h"
#include "files/Files.h"

extern DosFile ArchiveFile;          // the open archive, one at a time
extern uint64_t CommentFieldOffset;  // the comment-length field; 0: not found
extern int CommentsNotFound;         // archives of this run answered "Unable to find comment."

// Prints the "Scanning" line, opens and locks ZipName, finds and reads its comment, updates it and
// closes. An archive another program holds locked is skipped ("In use by another program.").
void ProcessArchive();
// Writes Lines as the archive's comment, in place, with the signals held meanwhile. Refused when
// the archive changed since it was opened ("Changed while being read.") or when a longer comment
// would cover bytes behind the old one that are not zero ("Data behind the comment."): banner
// mode then skips the archive, edit mode ends with exit code 2; nothing is written either way.
void WriteComment();
// Closes the archive when a fatal exit left it open.
void CloseArchiveIfOpen();
