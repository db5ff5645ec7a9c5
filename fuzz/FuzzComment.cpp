// LoadLines over arbitrary comment bytes and the comment the editor saves of the rows it gives, in
// the form the comment was loaded in: the rows are 80 characters, the comment never more than 845
// bytes in code page 437 (the buffer in UTF-8), loading gives back the rows that were built, and
// loading and building again is stable.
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

CommentForm Form = CommentForm::Cp437;  // the form Load found

bool Load() { return LoadLines(Stored, Lines, Form); }

// The comment the editor saves of the rows: in the form they were loaded in.
StoredComment Build() {
    if (Form == CommentForm::Cp437) {
        const StoredComment built = BuildComment(Lines);
        FUZZ_CHECK(built.CommentLength <= LongestComment);
        return built;
    }
    Grid text = GridAsUtf8(Lines);
    for (int r = 1; r <= GridRows; ++r) Lines[r] = TrimRight(Lines[r]);  // as BuildComment leaves them
    return BuildUtf8Comment(text);
}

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
    Stored = Build();
    // Each round loses at most one row, so ten rounds reach a comment that loads as it was built;
    // two more for a change of form (code page 437 bytes that a full row's missing line break
    // joins into valid UTF-8) and for the codes 0-31 and 127 that UTF-8 stores as their glyphs.
    for (int round = 0;; ++round) {
        FUZZ_CHECK(round <= GridRows + 2);
        Grid trimmed = Lines;
        const CommentForm builtForm = Form;
        const std::string comment = Built();
        FUZZ_CHECK(comment.empty() || comment.compare(0, Signature.size(), Signature) == 0);
        FUZZ_CHECK(Load());
        CheckRows();
        if (Form == builtForm) {
            // UTF-8 stores code 0 as a space.
            if (Form == CommentForm::Utf8)
                for (int r = 1; r <= GridRows; ++r) {
                    std::replace(trimmed[r].begin(), trimmed[r].end(), '\0', ' ');
                    trimmed[r] = TrimRight(trimmed[r]);
                }
            Grid expected = Reloaded(trimmed);
            for (int r = 1; r <= GridRows; ++r) FUZZ_CHECK(TrimRight(Lines[r]) == TrimRight(expected[r]));
        }
        Stored = Build();
        if (Built() == comment) break;
    }
    return 0;
}
