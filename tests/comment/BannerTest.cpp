#include <gtest/gtest.h>

#include "comment/Banner.h"
#include "comment/Lines.h"
#include "console/Console.h"
#include "driver/Driver.h"
#include "driver/Exit.h"
#include "files/Files.h"
#include "support/TestSupport.h"

namespace {

std::string Row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

struct BannerRead {
    int code;  // -1 when the read completed
    std::string output;
};

BannerRead Read(const std::string& bytes) {
    TempDir dir;
    WriteBytes(dir.File("banner.txt"), bytes);
    Params = {"x.zip", dir.File("banner.txt")};
    InitConsole();
    BannerRead result{-1, ""};
    SetConsoleCapture(&result.output);
    try {
        ReadBannerFile();
    } catch (const ProgramExit& exit) {
        result.code = exit.code;
    }
    FlushConsole();
    SetConsoleCapture(nullptr);
    return result;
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
    const BannerCase cases[] = {
        {"empty file", "", {}},
        {"Ctrl-Z first", "\x1a" "hidden", {}},
        {"CR LF lines", "one\r\ntwo\r\n", {"one", "two"}},
        {"last line without a break", "one\r\ntwo", {"one", "two"}},
        {"CR alone ends a line", "a\rb\rc", {"a", "b", "c"}},
        {"CR CR LF gives an empty line", "a\r\r\nb", {"a", "", "b"}},
        {"LF alone is a character", "a\nb\nc", {"a\nb\nc"}},
        {"tab kept", "a\tb", {"a\tb"}},
        {"100 characters: first 80 used", std::string(100, 'x') + "\r\nnext", {std::string(80, 'x'), "next"}},
        {"exactly 80 then CR LF", std::string(80, 'y') + "\r\nnext", {std::string(80, 'y'), "next"}},
        {"text after Ctrl-Z ignored", "kept\r\n\x1a" "dropped\r\n", {"kept"}},
    };
    for (const auto& c : cases) {
        BannerRead read = Read(c.bytes);
        ASSERT_EQ(read.code, -1) << c.what;
        for (int r = 1; r <= 10; ++r) {
            std::string expected = r <= int(c.rows.size()) ? c.rows[r - 1] : "";
            EXPECT_EQ(Lines[r], Row(expected)) << c.what << ", row " << r;
        }
    }
}

TEST(ReadBannerFile, TenLinesAtMost) {
    EXPECT_EQ(Read(Lines10("\r\n")).code, -1);
    EXPECT_EQ(Lines[10], Row("line 10"));
    EXPECT_EQ(Read(Lines10("\r\n") + "\x1a" "more\r\nand more").code, -1);

    BannerRead eleven = Read(Lines10("\r\n") + "\r\n");
    EXPECT_EQ(eleven.code, 2);
    EXPECT_NE(eleven.output.find("Too many lines...\n"), std::string::npos);
    EXPECT_EQ(Read(Lines10("\r\n") + "11").code, 2);
}

TEST(ReadBannerFile, AnnouncesTheFullName) {
    BannerRead read = Read("x");
    EXPECT_NE(read.output.find("Reading Banner file /"), std::string::npos);
    EXPECT_NE(read.output.find("/banner.txt\n"), std::string::npos);
}

// A read that fails after the open is reported, not taken as the end of the text.
TEST(ReadBannerFile, ReadFailureIsReported) {
    Sys.pread = [](int, void*, size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    BannerRead read = Read("text\r\n");
    ResetFileCalls();
    EXPECT_EQ(read.code, 2);
    EXPECT_NE(read.output.find("ERROR (#30) Reading file.\n"), std::string::npos) << read.output;
}

}  // namespace
