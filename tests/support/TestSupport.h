// Helpers shared by the in-process tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A fresh temporary directory, removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    std::string File(const std::string& name) const { return (path / name).string(); }
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Runs the program in-process on the command line's words (options and parameters) with keys from
// a script of terminal bytes; returns its exit code and leaves what it printed in Output. A script
// that runs out ends the program with ScriptEndedCode.
constexpr int ScriptEndedCode = 99;
int RunWithKeys(const std::vector<std::string>& params, const std::string& keys);
extern std::string Output;

// Terminal bytes of common keys (xterm). Pause marks time passing with no input, which turns
// a lone Esc into the Esc key.
namespace keys {
inline const std::string Pause("\0\xff\0", 3);
inline const std::string Up = "\x1b[A", Down = "\x1b[B", Right = "\x1b[C", Left = "\x1b[D", Home = "\x1b[H",
                         End = "\x1b[F", PgUp = "\x1b[5~", PgDn = "\x1b[6~", Ins = "\x1b[2~", Del = "\x1b[3~",
                         F10 = "\x1b[21~", CtrlLeft = "\x1b[1;5D", CtrlRight = "\x1b[1;5C", Esc = "\x1b" + Pause,
                         Enter = "\r", Backspace = "\x7f";
}  // namespace keys

// A minimal stored archive, record after record from byte 0: one local header and its data per
// entry, the central directory, the end record and the comment.
struct ZipEntry {
    std::string name;
    std::string data;
    std::string fileComment;
};
std::string StoredArchive(const std::vector<ZipEntry>& entries, const std::string& comment = "");
// The comment-length field of the end record of an archive made by StoredArchive.
uint32_t EndRecordField(const std::string& archive);
// The archive with a zip64 end record and its locator put in front of its end record, whose own
// fields then hold the placeholders writers leave there past the limits (0xFFFF, 0xFFFFFFFF).
// extensible: bytes of the zip64 record's extensible data sector.
std::string WithZip64(const std::string& archive, uint32_t extensible = 0);
// Little-endian fields.
std::string Le16(uint32_t value);
std::string Le32(uint32_t value);
std::string Le64(uint64_t value);
