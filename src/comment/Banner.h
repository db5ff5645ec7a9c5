// The banner file: the text that banner mode writes as every archive's comment.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "comment/Lines.h"
#include "files/Files.h"

// The reader's own messages, which the driver shows when it refuses a banner file.
constexpr std::string_view TooManyBannerLines = "Too many lines...";
constexpr std::string_view BannerTooLarge = "Banner file too large.";
constexpr std::string_view BannerNotText = "Banner file is not text.";

// A banner line the comment does not hold as it was written: its number in the file (a signature
// line counted) and what became of it.
struct BannerWarning {
    int line;
    std::string_view what;
};

// What reading a banner file came to.
struct BannerFile {
    enum Outcome {
        Read,          // the lines are filled
        OpenFailed,    // failure: the open's
        ReadFailed,    // failure: the read's (Interrupted when a signal asks the run to end)
        TooManyLines,  // more than 10 lines (TooManyBannerLines)
        TooLarge,      // more than 1 MiB without its end (BannerTooLarge)
        NotText,       // a NUL byte in the text, at line (BannerNotText)
        NotUtf16,      // a UTF-16 file with half a character, at line (BannerNotText)
    };
    Outcome outcome = Read;
    FileFailure failure{};
    int line = 0;       // NotText, NotUtf16: the line of the file that says so
    int firstLine = 1;  // Read: the line of the file that is the grid's row 1 (2 behind a signature line)
    std::vector<BannerWarning> warnings;  // Read: each line cut or with characters replaced
};

// The banner file as the "Reading Banner file" line names it: "-" is standard input, shown as
// "(standard input)"; any other name as a full path.
std::string BannerFileName(const std::string& name);
// Reads the banner file into lines: at most 10 lines of at most 80 characters, a line ending at
// CR LF, CR or LF alone, the text ending at the end of the file or at the first Ctrl-Z. A first
// line that is the signature is no line of the banner. A file that begins with a UTF-16
// byte-order mark is decoded first (its lines, characters and size counted on the text). A NUL
// byte makes it no text. In code page 437 (the grid's rows, 80 codes each) a UTF-8 text is turned
// into code page 437 (a character the code page lacks becomes "?"), and any other is taken byte
// for byte, its codes 1-31 the glyphs of a DOS banner. In UTF-8 each row is UTF-8 text that keeps
// every character, a DOS text's codes as the characters they show as, and the controls of either
// as their glyphs (BuildUtf8Comment stores them). stop is asked before each read: a signal ends
// even a read that never ends.
BannerFile ReadBannerFile(const std::string& name, Grid& lines, StopCheck stop = nullptr,
                          CommentForm form = CommentForm::Cp437);
