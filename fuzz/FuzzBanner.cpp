// ReadBannerFile over arbitrary file contents, from a regular file and from a pipe: the rows are
// the text's lines (each cut to 80 characters), or more than ten lines end the program.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "comment/Banner.h"
#include "comment/Lines.h"
#include "console/Text.h"
#include "driver/Driver.h"
#include "driver/Exit.h"
#include "files/Files.h"

namespace {

// The banner file's lines as the format describes them: the text ends at the first Ctrl-Z, a
// line at CR, and a LF right behind that CR belongs to the line break.
std::vector<std::string> ExpectedLines(const std::string& bytes) {
    std::string text = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t cr = text.find('\r', at);
        lines.push_back(text.substr(at, cr == std::string::npos ? std::string::npos : cr - at).substr(0, RowWidth));
        if (cr == std::string::npos) break;
        at = cr + 1;
        if (at < text.size() && text[at] == '\n') ++at;
    }
    return lines;
}

int PipeWriter = -1;  // the pipe's write end, closed as soon as the banner file is open

// Opening a pipe by name waits for a writer; once open, the reader must see the end of the data.
int OpenThenCloseWriter(const char* path, int flags) {
    int fd = ::open(path, flags);
    ::close(PipeWriter);
    PipeWriter = -1;
    return fd;
}

void ReadAndCheck(const std::string& name, const std::string& bytes) {
    StartQuietConsole();
    Params = {"archive", name};
    bool ended = false;
    try {
        ReadBannerFile();
    } catch (const ProgramExit& exit) {
        FUZZ_CHECK(exit.code == 2);
        ended = true;
    }
    std::vector<std::string> lines = ExpectedLines(bytes);
    FUZZ_CHECK(ended == (lines.size() > GridRows));
    if (ended) {
        FUZZ_CHECK(FuzzOutput.find("Too many lines...") != std::string::npos);
        return;
    }
    lines.resize(GridRows);
    for (int r = 1; r <= GridRows; ++r) FUZZ_CHECK(Lines[r] == PadRight(lines[r - 1], RowWidth));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        MemoryFile file(bytes);
        ReadAndCheck(file.Name(), bytes);
    }
    int ends[2];
    FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0);
    FUZZ_CHECK(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= 0 || size <= 65536);
    FUZZ_CHECK(::write(ends[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    PipeWriter = ends[1];
    Sys.open = OpenThenCloseWriter;
    ReadAndCheck("/proc/self/fd/" + std::to_string(ends[0]), bytes);
    ResetFileCalls();
    if (PipeWriter >= 0) ::close(PipeWriter);
    ::close(ends[0]);
    return 0;
}
