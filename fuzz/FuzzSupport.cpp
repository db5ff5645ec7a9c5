/*
 * Backs the fuzz targets with in-memory files, captured console output and a failure report that
 * prints that output before aborting.
 */
#include "FuzzSupport.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console/Console.h"
#include "console/Report.h"
#include "terminal/Renderer.h"

std::string FuzzOutput;

void FuzzFailure(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n--- program output ---\n%s\n", file, line, what,
                 FuzzOutput.c_str());
    std::abort();
}

// The constructor leaves the file position at 0, since pwrite takes its own offset.
MemoryFile::MemoryFile(const std::string& bytes) {
    fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    // The owner-write bit set, so that the archive open does not take the file for read-only.
    ::fchmod(fd, 0644);
    size_t done = 0;
    // A write may take only part of the bytes, so each round resumes at done; an empty input skips
    // the loop.
    while (done < bytes.size()) {
        ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        FUZZ_CHECK(put > 0);
        done += static_cast<size_t>(put);
    }
}

MemoryFile::~MemoryFile() { ::close(fd); }

// The path works only within this process and while this object keeps fd open.
std::string MemoryFile::Name() const { return "/proc/self/fd/" + std::to_string(fd); }

std::string MemoryFile::Bytes() const {
    struct stat st {};
    // The size is asked anew on each call, because a write through Name() may have changed it.
    FUZZ_CHECK(::fstat(fd, &st) == 0);
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        FUZZ_CHECK(got > 0);
        done += static_cast<size_t>(got);
    }
    return bytes;
}

void StartQuietConsole() {
    FuzzOutput.clear();
    SetConsoleCapture(&FuzzOutput);
    InitConsole();
    ResetReports();  // a run's lines for standard error, never written here, must not pile up
}
