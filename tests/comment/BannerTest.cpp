#include <gtest/gtest.h>

#include <cstring>

#include "comment/Banner.h"
#include "comment/Lines.h"
#include "console/Session.h"
#include "files/Files.h"
#include "support/Archives.h"
#include "support/TestSupport.h"
#include "terminal/Terminal.h"

namespace {

Grid Lines;  // what the banner file was read into

std::string Row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

// What a read came to: code -1 when it completed, 2 when it refused the file (the driver's exit
// code then).
struct BannerRead {
    int code;
    BannerFile read;
};

BannerRead ReadNamed(const std::string& name, StopCheck stop = nullptr) {
    BannerRead result{-1, ReadBannerFile(name, Lines, stop)};
    if (result.read.outcome != BannerFile::Read) result.code = 2;
    return result;
}

BannerRead Read(const std::string& bytes) {
    TempDir dir;
    WriteBytes(dir.File("banner.txt"), bytes);
    return ReadNamed(dir.File("banner.txt"));
}

std::string Repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

std::string Lines10(const std::string& ending) {
    std::string text;
    for (int i = 1; i <= 10; ++i) text += "line " + std::to_string(i) + ending;
    return text;
}

struct BannerCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> rows;  // rows 1.. as expected; the rest blank
};

TEST(ReadBannerFile, LineRules) {
    // clang-format off
    const BannerCase cases[] = {
        {"empty file", "", {}},
        {"Ctrl-Z first", "\x1a" "hidden", {}},
        {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
        {"last line without a break", "one\r\ntwo", {"one", "two"}},
        {"CR alone ends a line", "a\rb\rc", {"a", "b", "c"}},
        {"CR CR LF gives an empty line", "a\r\r\nb", {"a", "", "b"}},
        {"LF alone ends a line", "a\nb\nc\n", {"a", "b", "c"}},
        {"mixed line ends", "a\r\nb\rc\nd\n\re", {"a", "b", "c", "d", "", "e"}},
        {"LF after a full line", std::string(100, 'x') + "\n" + std::string(85, 'y'),
         {std::string(80, 'x'), std::string(80, 'y')}},
        {"tab kept", "a\tb", {"a\tb"}},
        {"100 characters: first 80 used", std::string(100, 'x') + "\r\nnext", {std::string(80, 'x'), "next"}},
        {"exactly 80 then CR LF", std::string(80, 'y') + "\r\nnext", {std::string(80, 'y'), "next"}},
        {"text after Ctrl-Z ignored", "kept\r\n\x1a" "dropped\r\n", {"kept"}},
        // UTF-8 (valid, and beyond ASCII) becomes code page 437; the limit counts characters.
        {"UTF-8 box drawing", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\n\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x9D\n",
         {"\xDA\xC4\xBF", "\xC8\xCD\xBC"}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" "caf\xC3\xA9\r\n", {"caf\x82"}},
        {"a byte-order mark alone", "\xEF\xBB\xBF" "plain\n", {"plain"}},
        {"characters code page 437 lacks become ?", "5 \xE2\x82\xAC, \xF0\x9F\x98\x80\xEF\xBB\xBF!", {"5 ?, ?" "?!"}},
        {"glyphs that would act as controls become ?", "\xE2\x97\x99\xE2\x99\xAA\xE2\x86\x90\xE2\x86\x92\xE2\x99\xA6",
         {"???\x1A\x04"}},
        {"tab, ESC and BEL bytes stay as they are in UTF-8", "\t\x1b\x07\xC3\xA9", {"\t\x1b\x07\x82"}},
        {"85 ─ in UTF-8: the first 80 fill the row", Repeat("\xE2\x94\x80", 85) + "\nnext", {std::string(80, '\xC4'), "next"}},
        // Any other file is code page 437, byte for byte.
        {"code page 437 bytes that are not UTF-8", "\xC9\xCD\xCD\xBB\r\n\xBA \x82 \xBA", {"\xC9\xCD\xCD\xBB", "\xBA \x82 \xBA"}},
        {"a surrogate is not UTF-8", "\xED\xA0\x80\xC3\xA9", {"\xED\xA0\x80\xC3\xA9"}},
        {"an overlong form is not UTF-8", "\xC0\xAF\xC3\xA9", {"\xC0\xAF\xC3\xA9"}},
        {"a character cut short by Ctrl-Z is not UTF-8", "\xC3\xA9\xC3\x1a\xA9", {"\xC3\xA9\xC3"}},
        {"UTF-8 behind Ctrl-Z does not count", "\x82\x1a\xC3\xA9", {"\x82"}},
        // A first line that is the signature (a stamped comment as "unzip -qz" prints it) is
        // dropped: the comment gets its own.
        {"signature line, LF", std::string(SignatureText) + "\nHi\n", {"Hi"}},
        {"signature line, CR LF", std::string(Signature) + "Hi\r\n", {"Hi"}},
        {"signature line, CR", std::string(SignatureText) + "\rHi", {"Hi"}},
        {"signature line alone", std::string(SignatureText), {}},
        {"signature line behind a byte-order mark", "\xEF\xBB\xBF" + std::string(SignatureText) + "\ncaf\xC3\xA9\n", {"caf\x82"}},
        {"code page 437 behind a signature line", std::string(SignatureText) + "\n\x82\n", {"\x82"}},
        {"only the first line", "Hi\n" + std::string(SignatureText) + "\n", {"Hi", std::string(SignatureText)}},
        {"the signature with a space behind it is text", std::string(SignatureText) + " \nHi", {std::string(SignatureText) + " ", "Hi"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        BannerRead read = Read(c.bytes);
        ASSERT_EQ(read.code, -1) << c.what;
        for (int r = 1; r <= 10; ++r) {
            std::string expected = r <= int(c.rows.size()) ? c.rows[r - 1] : "";
            EXPECT_EQ(Lines[r], Row(expected)) << c.what << ", row " << r;
        }
    }
}

// UTF-16 as Windows tools write it (little-endian, or big-endian), said by its byte-order mark.
std::string Utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// A banner is text: a NUL byte (a binary file, such as another archive a shell glob handed over
// as the banner) refuses it, naming the line; UTF-16 is decoded first, its lines counted on the
// text; the codes 1-31 of a DOS banner stay the glyphs they are.
TEST(ReadBannerFile, OnlyText) {
    struct Case {
        const char* what;
        std::string bytes;
        BannerFile::Outcome outcome;
        int line;                       // NotText: the line named
        std::vector<std::string> rows;  // Read: rows 1.. as expected
    };
    std::u16string tenLines;
    for (int i = 1; i <= 10; ++i) tenLines += u"line " + std::u16string(1, char16_t(u'0' + i % 10)) + u"\r\n";
    // clang-format off
    const Case cases[] = {
        {"another archive given as the banner", StoredArchive({{"a.txt", "alpha", ""}}), BannerFile::NotText, 1, {}},
        {"a NUL on the third line", std::string("one\ntwo\nth\0ree\n", 15), BannerFile::NotText, 3, {}},
        {"a NUL behind Ctrl-Z is not read", std::string("one\x1a\0\0", 6), BannerFile::Read, 0, {"one"}},
        {"UTF-16 little-endian", Utf16(u"Caf\u00e9\r\n\u2554\u2550\u2557", false), BannerFile::Read, 0, {"Caf\x82", "\xC9\xCD\xBB"}},
        {"UTF-16 big-endian", Utf16(u"Hi\nthere", true), BannerFile::Read, 0, {"Hi", "there"}},
        {"UTF-16 ten lines fit", Utf16(tenLines, false), BannerFile::Read, 0, {"line 1"}},
        {"UTF-16 eleven lines do not", Utf16(tenLines + u"x", false), BannerFile::TooManyLines, 0, {}},
        {"UTF-16 beyond the basic plane", Utf16(u"\U0001F600!", false), BannerFile::Read, 0, {"?!"}},
        {"UTF-16 with a NUL", Utf16(std::u16string(u"a\0b", 3), false), BannerFile::NotText, 1, {}},
        {"UTF-16 with an unpaired surrogate", Utf16(u"ok\n\xD800x", false), BannerFile::NotUtf16, 2, {}},
        {"UTF-16 ending in half a unit", Utf16(u"ok", false) + "x", BannerFile::NotUtf16, 1, {}},
        {"UTF-32, which is no UTF-16", std::string("\xFF\xFE\0\0H\0\0\0", 8), BannerFile::NotText, 1, {}},
        {"DOS glyph codes 1-31 stay", "\x01\x02\x03\x04\x05\x06 \x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1b\x1c\x1d\x1e\x1f",
         BannerFile::Read, 0, {"\x01\x02\x03\x04\x05\x06 \x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1b\x1c\x1d\x1e\x1f"}},
        {"a lone FF is a byte of code page 437", "\xFF", BannerFile::Read, 0, {"\xFF"}},
    };
    // clang-format on
    for (const auto& c : cases) {
        const BannerRead read = Read(c.bytes);
        EXPECT_EQ(read.read.outcome, c.outcome) << c.what;
        if (c.outcome == BannerFile::NotText || c.outcome == BannerFile::NotUtf16) {
            EXPECT_EQ(read.read.line, c.line) << c.what;
        }
        for (size_t r = 0; c.outcome == BannerFile::Read && r < c.rows.size(); ++r)
            EXPECT_EQ(Lines[r + 1], Row(c.rows[r])) << c.what << ", row " << r + 1;
    }
}

TEST(ReadBannerFile, TenLinesAtMost) {
    EXPECT_EQ(Read(Lines10("\r\n")).code, -1);
    EXPECT_EQ(Lines[10], Row("line 10"));
    EXPECT_EQ(Read(Lines10("\r\n") + "\x1a" + "more\r\nand more").code, -1);

    BannerRead eleven = Read(Lines10("\r\n") + "\r\n");
    EXPECT_EQ(eleven.code, 2);
    EXPECT_EQ(eleven.read.outcome, BannerFile::TooManyLines);
    EXPECT_EQ(Read(Lines10("\r\n") + "11").code, 2);
    // LF alone counts as CR LF does; a LF right behind the tenth CR belongs to it.
    EXPECT_EQ(Read(Lines10("\n")).code, -1);
    EXPECT_EQ(Lines[10], Row("line 10"));
    EXPECT_EQ(Read(Lines10("\r") + "\n").code, -1);
    EXPECT_EQ(Read(Lines10("\n") + "\n").code, 2);
    EXPECT_EQ(Read(Lines10("\n") + "\xE2\x94\x80").code, 2);
    // A signature line is no line of the banner: ten lines behind it fit, eleven do not.
    const std::string signature = std::string(SignatureText) + "\n";
    EXPECT_EQ(Read(signature + Lines10("\n")).code, -1);
    EXPECT_EQ(Lines[1], Row("line 1"));
    EXPECT_EQ(Lines[10], Row("line 10"));
    EXPECT_EQ(Read(signature + Lines10("\n") + "11").code, 2);
    EXPECT_EQ(Read(signature + signature + Lines10("\n")).code, 2);  // the second one counts
}

TEST(ReadBannerFile, NamesTheFileInFull) {
    EXPECT_EQ(BannerFileName("banner.txt"), ExpandName("banner.txt"));
    EXPECT_EQ(BannerFileName("banner.txt").front(), '/');
    EXPECT_EQ(BannerFileName("-"), "(standard input)");
}

// A read that fails after the open is a failure, not the end of the text.
TEST(ReadBannerFile, ReadFailureIsReported) {
    Restore<FileCalls> realCalls(Sys);  // the real calls again at the end, also after a failure
    Sys.pread = [](int, void*, size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    BannerRead read = Read("text\r\n");
    EXPECT_EQ(read.read.outcome, BannerFile::ReadFailed);
    EXPECT_EQ(read.read.failure.code, 30);
    EXPECT_EQ(read.read.failure.err, EIO);
}

TEST(ReadBannerFile, OpenFailureIsReported) {
    TempDir dir;
    BannerRead read = ReadNamed(dir.File("missing.txt"));
    EXPECT_EQ(read.read.outcome, BannerFile::OpenFailed);
    EXPECT_EQ(read.read.failure.code, 2);
}

}  // namespace

namespace {

// A banner text may not pass 1 MiB without ending: a device that never ends (/dev/zero) or a file
// of that size without enough line breaks ends the run with "Banner file too large." and code 2.
TEST(ReadBannerFile, ATextPast1MiBIsRefused) {
    const size_t limit = 1 << 20;
    // A device of NUL bytes is no text at all.
    BannerRead zero = ReadNamed("/dev/zero");
    EXPECT_EQ(zero.read.outcome, BannerFile::NotText);
    EXPECT_EQ(Read(std::string(limit, 'a')).code, -1);
    EXPECT_EQ(Lines[1], std::string(80, 'a'));
    EXPECT_EQ(Read(std::string(limit, 'a') + "\x1a"
                                             "more")
                  .code,
              -1)
        << "the text ends at the Ctrl-Z";
    BannerRead over = Read(std::string(limit, 'a') + "b");
    EXPECT_EQ(over.read.outcome, BannerFile::TooLarge);
}

// A signal that ends the program ends a read that never blocks, and so never sees an EINTR: the
// file layer asks before every read.
int ZeroReads = 0;

TEST(ReadBannerFile, ASignalEndsAReadThatNeverBlocks) {
    Restore<FileCalls> realCalls(Sys);
    ZeroReads = 0;
    // A device read in order that never ends, and never breaks a line: "x" after "x".
    Sys.read = [](int, void* buf, size_t count) -> ssize_t {
        if (++ZeroReads == 3) RaiseBreakForTest(SIGTERM);  // as the handler does when SIGTERM comes
        std::memset(buf, 'x', count);
        return static_cast<ssize_t>(count);
    };
    BannerRead read = ReadNamed("/dev/zero", PendingEnd);
    EXPECT_EQ(TakeBreakSignal(), SIGTERM) << "left for the driver, which ends the run with it";
    EXPECT_EQ(read.read.outcome, BannerFile::ReadFailed);
    EXPECT_EQ(read.read.failure.code, Interrupted);
    EXPECT_EQ(ZeroReads, 3) << "no read after the signal";
}

// What the comment does not hold as written is said, with the line's number in the file.
TEST(ReadBannerFile, WarnsOfLinesCutOrReplaced) {
    const BannerRead read =
        Read(std::string(SignatureText) + "\nshort\n" + std::string(81, 'x') + "\n5 \xE2\x82\xAC\n");
    ASSERT_EQ(read.code, -1);
    ASSERT_EQ(read.read.warnings.size(), 2u);
    EXPECT_EQ(read.read.warnings[0].line, 3);
    EXPECT_EQ(read.read.warnings[0].what, "cut to 80 characters");
    EXPECT_EQ(read.read.warnings[1].line, 4);
    EXPECT_EQ(read.read.warnings[1].what, "characters code page 437 lacks became '?'");
}

}  // namespace
