// A terminal's answer string arriving while the editor runs (another program's query answered
// late, or the bytes typed in by hand) is no key: the comment saved is the one the keys alone make.
#include <gtest/gtest.h>

#include "comment/Lines.h"
#include "support/TestSupport.h"

namespace {

using namespace keys;

std::string SavedComment(const std::string& keys, const ScriptPacing& pacing = {}) {
    TempDir dir;
    std::string archive = dir.File("a.zip");
    WriteBytes(archive, StoredArchive({{"a.txt", "data", ""}}, "Hello"));
    EXPECT_EQ(RunWithKeys({archive}, keys, pacing), 0) << keys;
    return ArchiveComment(ReadBytes(archive));
}

TEST(EditorTerminalAnswer, ChangesNothing) {
    const std::string answers[] = {
        "\x1b]11;rgb:0000/0000/0000\x07",    // OSC: the background colour
        "\x1bP1$r0m\x1b\\",                  // DCS: a setting's value
        "\x1b_Gi=31;OK\x1b\\",               // APC: a graphics answer
        "\x1b]11;rgb:0000/0000/0000\x1b\\",  // OSC ended by ESC \ instead
    };
    struct Place {
        const char* what;
        std::string before, after;  // the keys around the answer; F10 is added
    };
    const Place places[] = {
        {"before the first key", "", "ab"},
        {"between typed characters", "a", "b"},
        {"in insert mode, before a cursor key", Ins + "a", Left + "b"},
        {"in draw mode", "a" + CtrlD + Right, Right + Esc + "b"},
    };
    ScriptPacing byteByByte;
    byteByByte.MostPerRead = 1;
    for (const Place& place : places) {
        const std::string expected = SavedComment(place.before + place.after + F10);
        EXPECT_NE(expected, "Hello") << place.what;  // the keys did change the comment
        for (const std::string& answer : answers) {
            EXPECT_EQ(SavedComment(place.before + answer + place.after + F10), expected) << place.what;
            EXPECT_EQ(SavedComment(place.before + answer + place.after + F10, byteByByte), expected) << place.what;
        }
    }
    // What is saved, spelled out: the two keys typed over "Hello", nothing of the answer.
    EXPECT_EQ(SavedComment("a" + answers[0] + "b" + F10), std::string(Signature) + "abllo\r\n");
}

}  // namespace
