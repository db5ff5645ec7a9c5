// Helpers shared by the fuzz targets.
#pragma once
#include <cstdint>
#include <string>

#include "support/Archives.h"  // the archives built in memory and their little-endian fields

// Ends the run with a report when a property does not hold; libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition) ((condition) ? void(0) : FuzzFailure(#condition, __FILE__, __LINE__))
[[noreturn]] void FuzzFailure(const char* what, const char* file, int line);

// A file in memory (memfd) holding bytes; Name() opens it like any regular file.
struct MemoryFile {
    int fd = -1;
    explicit MemoryFile(const std::string& bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string Name() const;
    std::string Bytes() const;
};

// The program's console output, kept in a string that StartQuietConsole empties: every run prints.
extern std::string FuzzOutput;
void StartQuietConsole();
