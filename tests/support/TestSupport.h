// Helpers shared by the in-process tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "comment/Lines.h"
#include "console/Keyboard.h"
#include "files/Files.h"
#include "support/Archives.h"

struct EditSession;  // editor/Editor.h

// A fresh temporary directory, removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    std::string File(const std::string& name) const { return (path / name).string(); }
};

// Fakes that restore themselves: what a test puts in place of a part of the platform goes back
// when the object goes, also when the test fails half-way, so no fake leaks into the next test.
// Any global (the file layer's system calls, a hook): saved here, put back at the end.
template <typename T>
class Restore {
public:
    explicit Restore(T& global) : global_(global), saved_(global) {}
    ~Restore() { global_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    T& global_;
    T saved_;
};

// The console's output goes into a string instead of standard output.
class CapturedConsole {
public:
    explicit CapturedConsole(std::string& into);
    ~CapturedConsole();
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;
};

// The editor's screen on a terminal of the given rows (ShortScreenRows: the layout of one row
// less) while the object lives.
class ScreenOfRows {
public:
    explicit ScreenOfRows(int rows);
    ~ScreenOfRows();
    ScreenOfRows(const ScreenOfRows&) = delete;
    ScreenOfRows& operator=(const ScreenOfRows&) = delete;
};

// The keyboard reads from a reader of the test's instead of the terminal.
class FakeInput {
public:
    explicit FakeInput(InputReader reader);
    ~FakeInput();
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;
};

// The file layer's preads counted while the object lives; the failRead-th fails (EIO), none when 0.
class CountedReads {
public:
    explicit CountedReads(int failRead = 0);
    int Reads() const;
    size_t Asked() const;  // bytes the reads asked for

private:
    Restore<FileCalls> real_{Sys};
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// Waits until a file written now gets a later time than the file at path holds: the kernel stamps
// files with a coarse clock, and a change made in the same tick as the file's last one would not
// show in its times. False when the files cannot be looked at.
bool WaitPastFileTimes(const std::string& path);

// Terminal bytes of common keys (xterm). Pause marks time passing with no input, which turns
// a lone Esc into the Esc key.
namespace keys {
inline const std::string Pause("\0\xff\0", 3);
inline const std::string Up = "\x1b[A", Down = "\x1b[B", Right = "\x1b[C", Left = "\x1b[D", Home = "\x1b[H",
                         End = "\x1b[F", PgUp = "\x1b[5~", PgDn = "\x1b[6~", Ins = "\x1b[2~", Del = "\x1b[3~",
                         F10 = "\x1b[21~", CtrlLeft = "\x1b[1;5D", CtrlRight = "\x1b[1;5C", Esc = "\x1b" + Pause,
                         Enter = "\r", Backspace = "\x7f", CtrlD = "\x04", CtrlN = "\x0e", CtrlY = "\x19",
                         AltS = "\x1bs",
                         AltD = "\x1b"
                                "d",
                         AltP = "\x1bp", F1 = "\x1bOP", AltU = "\x1bu",
                         AltE = "\x1b"
                                "e",
                         CtrlU = "\x15", CtrlR = "\x12", PasteStart = "\x1b[200~", PasteEnd = "\x1b[201~";
}  // namespace keys

// How a script of terminal bytes reaches the keyboard. The tests' pacing is the default: Pause
// marks time passing, a read takes all it has room for, a poll finds what the script holds.
struct ScriptPacing {
    std::string Pause = keys::Pause;  // time passes without input: a wait with a time limit times out
    size_t MostPerRead = SIZE_MAX;    // the bytes one read hands out at most
    bool PollsFindNothing = false;    // keys arrive only while the program waits, never on a poll
    void (*AtRead)() = nullptr;       // called at every read, before it hands anything out
};

// Runs the program in-process on the command line's words (options and parameters) with keys from a script of terminal
// bytes; returns its exit code and leaves what it printed in output. A script that runs out ends the program with
// ScriptEndedCode.
constexpr int ScriptEndedCode = 99;
extern std::string Output;
int RunWithKeys(const std::vector<std::string>& params, const std::string& keys, const ScriptPacing& pacing = {},
                std::string& output = Output);

// The comment as an archive holding these bytes gives it to the editor: the length the end record
// holds, the first CommentBufferSize bytes kept.
StoredComment AsStored(const std::string& bytes);
// Runs the editor in-process on the caller's session, as the program runs it on an archive with
// that comment, with keys from a script of terminal bytes; returns the exit code the program would
// end with (0 when the editor returned: a save leaves what it built in comment) and leaves what it
// printed in output. The session then holds the grid, the cursor and draw mode's state.
int EditWithKeys(EditSession& session, StoredComment& comment, const std::string& keys, const ScriptPacing& pacing = {},
                 std::string& output = Output);
