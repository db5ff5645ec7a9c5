// LoadLines over arbitrary comment bytes and BuildComment of the rows it gives: the rows are 80
// characters, the comment never more than 845 bytes, and loading and building again is stable.
#include <algorithm>
#include <array>
#include <string>

#include "FuzzSupport.h"
#include "comment/Lines.h"
#include "comment/Text.h"

namespace {

constexpr uint16_t LongestComment = 845;  // the signature and ten rows of 79 characters

StoredComment Stored;  // what Load loads, and what BuildComment made
Grid Lines;            // what Load loads it into, and BuildComment builds from

bool Load() { return LoadLines(Stored, Lines); }

void CheckRows() {
    for (int r = 1; r <= GridRows; ++r) {
        FUZZ_CHECK(Lines[r].size() == RowWidth);
        FUZZ_CHECK(Lines[r].find_first_of("\r\n") == std::string::npos);
    }
}

std::string Built() {
    return std::string(Stored.CommentBuffer.begin(), Stored.CommentBuffer.begin() + Stored.CommentLength);
}

// The rows that loading a built comment gives back: the same, except that an empty row right
// behind a full one is lost (the full row takes no line break, so the empty row's CR ends it).
Grid Reloaded(const Grid& trimmed) {
    Grid rows;
    int out = 1;
    for (int r = 1; r <= GridRows; ++r) {
        if (r > 1 && trimmed[r].empty() && trimmed[r - 1].size() == RowWidth) continue;
        rows[out++] = trimmed[r];
    }
    for (int r = 1; r <= GridRows; ++r) rows[r] = PadRight(rows[r], RowWidth);
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartQuietConsole();
    Stored = StoredComment{};
    Stored.CommentLength = static_cast<uint16_t>(std::min<size_t>(size, CommentBufferSize));
    std::copy(data, data + Stored.CommentLength, Stored.CommentBuffer.begin());
    if (!Load()) return 0;
    CheckRows();
    Stored = BuildComment(Lines);
    FUZZ_CHECK(Stored.CommentLength <= LongestComment);
    // Each round loses at most one row, so ten rounds reach a comment that loads as it was built.
    for (int round = 0;; ++round) {
        FUZZ_CHECK(round <= GridRows);
        const Grid trimmed = Lines;
        const std::string comment = Built();
        FUZZ_CHECK(comment.empty() || comment.compare(0, Signature.size(), Signature) == 0);
        FUZZ_CHECK(Load());
        CheckRows();
        Grid expected = Reloaded(trimmed);
        for (int r = 1; r <= GridRows; ++r) FUZZ_CHECK(Lines[r] == expected[r]);
        Stored = BuildComment(Lines);
        FUZZ_CHECK(Stored.CommentLength <= LongestComment);
        if (Built() == comment) break;
    }
    return 0;
}
