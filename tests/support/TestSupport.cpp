/*
 * Runs the program or its editor inside the test process, with keys read from a script and console
 * output collected in a string. A run stores the script in file-level state, installs the capture
 * and the reader as scoped objects, and the reader then consumes the script as the program asks
 * for keys. Because script, position, pacing and pread counters are shared globals, runs and
 * counters cannot overlap. The remaining helpers handle temporary files and file times.
 */
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Process.h"
#include "console/Session.h"
#include "console/TypeAhead.h"
#include "driver/Driver.h"
#include "editor/Editor.h"
#include "terminal/Renderer.h"

std::string Output;

namespace {

std::string Script;  // terminal bytes not yet read
size_t ScriptPos = 0;
ScriptPacing Pacing;

bool AtPause() { return !Pacing.Pause.empty() && Script.compare(ScriptPos, Pacing.Pause.size(), Pacing.Pause) == 0; }

// Hands out the script's bytes; at a pause, a wait with a time limit times out, and a wait without
// one goes on behind it.
size_t ScriptReader(unsigned char* buf, size_t size, int timeoutMs) {
    if (Pacing.AtRead != nullptr) Pacing.AtRead();
    // A poll leaves the pause in place, so repeated polls keep finding nothing until a real wait
    // steps over it.
    if (timeoutMs == 0 && (Pacing.PollsFindNothing || AtPause())) return 0;
    if (AtPause()) {
        ScriptPos += Pacing.Pause.size();
        if (timeoutMs > 0) return 0;
    }
    if (ScriptPos >= Script.size()) {
        // Once the script is used up, polls and timed waits still just find nothing, so a trailing
        // lone Esc can resolve; only a wait without a limit, which nothing could answer, ends the
        // program.
        if (timeoutMs >= 0) return 0;
        EndProgram(ScriptEndedCode);
    }
    size_t n = 0;
    // Stops short of a pause so that the next call meets it: with "a", Pause, "b", the first read
    // gives "a", a timed wait gives 0 and skips the pause, and the next read gives "b".
    while (n < size && n < Pacing.MostPerRead && ScriptPos < Script.size() && !AtPause())
        buf[n++] = static_cast<unsigned char>(Script[ScriptPos++]);
    return n;
}

void StartScript(const std::string& keys, const ScriptPacing& pacing) {
    Script = keys;
    ScriptPos = 0;
    Pacing = pacing;
}

int PreadsCounted = 0;
size_t PreadBytes = 0;
int PreadToFail = 0;

ssize_t CountedPread(int fd, void* buf, size_t count, off_t offset) {
    PreadBytes += count;
    // The count is at least 1 when compared, so a PreadToFail of 0 matches no call; the failing
    // read's bytes are already in the total.
    if (++PreadsCounted == PreadToFail) {
        errno = EIO;
        return -1;
    }
    return ::pread(fd, buf, count, offset);
}

}  // namespace

CountedReads::CountedReads(int failRead) {
    PreadsCounted = 0;
    PreadBytes = 0;
    PreadToFail = failRead;
    // The member real_ saved Sys before this body runs, so its destructor brings back the earlier
    // calls.
    Sys.pread = CountedPread;
}

int CountedReads::Reads() const { return PreadsCounted; }

size_t CountedReads::Asked() const { return PreadBytes; }

TempDir::TempDir() {
    // mkdtemp overwrites the X's in place, so it needs a writable string.
    std::string templ = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
    path = ::mkdtemp(templ.data());
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

CapturedConsole::CapturedConsole(std::string& into) { SetConsoleCapture(&into); }
CapturedConsole::~CapturedConsole() { SetConsoleCapture(nullptr); }

ScreenOfRows::ScreenOfRows(int rows) { SetEditorRows(rows); }
// Goes back to the fixed ScreenRows, not to the rows set before, so these objects do not nest.
ScreenOfRows::~ScreenOfRows() { SetEditorRows(ScreenRows); }

FakeInput::FakeInput(InputReader reader) { UseInputReader(reader); }
FakeInput::~FakeInput() { UseInputReader(nullptr); }

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool WaitPastFileTimes(const std::string& path) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) return false;
    const auto later = [](const timespec& a, const timespec& b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    const std::string probe = path + ".clock";
    for (;;) {
        WriteBytes(probe, "tick");
        struct stat now {};
        if (::stat(probe.c_str(), &now) != 0) return false;
        // Both times must be passed, since a change such as chmod moves ctime alone.
        if (later(now.st_mtim, file.st_mtim) && later(now.st_mtim, file.st_ctim)) break;
        ::usleep(1000);  // how often to look, not how long to wait
    }
    ::unlink(probe.c_str());
    return true;
}

int RunWithKeys(const std::vector<std::string>& params, const std::string& keys, const ScriptPacing& pacing,
                std::string& output) {
    StartScript(keys, pacing);
    output.clear();
    CapturedConsole captured(output);
    FakeInput input(ScriptReader);
    return RunQuorvane(params);
}

StoredComment AsStored(const std::string& bytes) {
    StoredComment stored;
    stored.CommentLength = static_cast<uint16_t>(bytes.size());
    // CommentLength keeps the full size even when the buffer holds only the beginning.
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), CommentBufferSize), stored.CommentBuffer.begin());
    return stored;
}

int EditWithKeys(EditSession& session, StoredComment& comment, const std::string& keys, const ScriptPacing& pacing,
                 std::string& output) {
    StartScript(keys, pacing);
    output.clear();
    CapturedConsole captured(output);
    FakeInput input(ScriptReader);
    // What the program's entry does around the editor: the console and keyboard started, the
    // end caught, the output flushed and the terminal restored.
    InitConsole();
    InitKeyboard();
    int code = 0;
    try {
        EditRefusal refusal;
        if (EditComment(session, comment, refusal) == EditChoice::Refused) code = 2;
    } catch (const ProgramExit& exit) {
        code = exit.code;
    }
    // Must come before captured is destroyed, so that pending output still reaches the string.
    FlushConsole();
    RestoreTerminal();
    return code;
}
