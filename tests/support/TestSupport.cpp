#include "support/TestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Process.h"
#include "console/Renderer.h"
#include "driver/Driver.h"

std::string Output;

namespace {

std::string Script;  // terminal bytes not yet read
size_t ScriptPos = 0;

bool AtPause() { return Script.compare(ScriptPos, keys::Pause.size(), keys::Pause) == 0; }

// Hands out the script's bytes; at a pause, a wait with a time limit times out.
size_t ScriptReader(unsigned char* buf, size_t size, int timeoutMs) {
    if (AtPause()) {
        if (timeoutMs == 0) return 0;
        ScriptPos += keys::Pause.size();
        if (timeoutMs > 0) return 0;
    }
    if (ScriptPos >= Script.size()) {
        if (timeoutMs >= 0) return 0;
        EndProgram(ScriptEndedCode);
    }
    size_t n = 0;
    while (n < size && ScriptPos < Script.size() && !AtPause())
        buf[n++] = static_cast<unsigned char>(Script[ScriptPos++]);
    return n;
}

}  // namespace

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
    path = ::mkdtemp(templ.data());
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

CapturedConsole::CapturedConsole(std::string& into) { SetConsoleCapture(&into); }
CapturedConsole::~CapturedConsole() { SetConsoleCapture(nullptr); }

FakeInput::FakeInput(InputReader reader) { UseInputReader(reader); }
FakeInput::~FakeInput() { UseInputReader(nullptr); }

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int RunWithKeys(const std::vector<std::string>& params, const std::string& keys) {
    Script = keys;
    ScriptPos = 0;
    Output.clear();
    CapturedConsole captured(Output);
    FakeInput input(ScriptReader);
    return RunQuorvane(params);
}
