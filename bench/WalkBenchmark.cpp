// The walk alone, for quick checks while changing it: FindComment over archives held in memory.
// A memory file (memfd) keeps the real reads and their cost; "served from memory" replaces the
// reads through the Sys seam, leaving the walk's own work. Run: build/bench/bench/walk_benchmark
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "files/Files.h"
#include "zip/Locator.h"

namespace {

void Put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A stored archive of count entries of size bytes each, record after record from byte 0.
std::string MakeArchive(uint32_t count, uint32_t size) {
    std::string local, central;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name = "d/" + std::to_string(100000 + i) + ".txt";
        uint32_t offset = static_cast<uint32_t>(local.size());
        local += "PK\x03\x04";
        Put(local, 10, 2), Put(local, 0, 4), Put(local, 0, 4);       // version, flags and method, time and date
        Put(local, 0, 4), Put(local, size, 4), Put(local, size, 4);  // crc, sizes
        Put(local, static_cast<uint32_t>(name.size()), 2), Put(local, 0, 2);
        local += name + std::string(size, 'x');
        central += "PK\x01\x02";
        Put(central, 10, 2), Put(central, 10, 2), Put(central, 0, 4), Put(central, 0, 4), Put(central, 0, 4);
        Put(central, size, 4), Put(central, size, 4), Put(central, static_cast<uint32_t>(name.size()), 2);
        Put(central, 0, 4), Put(central, 0, 4), Put(central, 0, 4), Put(central, offset, 4);
        central += name;
    }
    std::string end = "PK\x05\x06";
    Put(end, 0, 4), Put(end, count, 2), Put(end, count, 2);
    Put(end, static_cast<uint32_t>(central.size()), 4), Put(end, static_cast<uint32_t>(local.size()), 4),
        Put(end, 0, 2);
    return local + central + end;
}

// The archive as a file in memory, opened as the file layer opens archives.
DosFile MemoryFile(const std::string& bytes) {
    DosFile file;
    file.fd = memfd_create("archive", MFD_CLOEXEC);
    if (file.fd < 0 || write(file.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    file.size = bytes.size();
    return file;
}

const std::string* Served = nullptr;  // the bytes the replaced reads hand out
int Reads = 0;

ssize_t ServeFromMemory(int, void* buf, size_t count, off_t offset) {
    ++Reads;
    size_t from = std::min<size_t>(static_cast<size_t>(offset), Served->size());
    size_t n = std::min(count, Served->size() - from);
    std::memcpy(buf, Served->data() + from, n);
    return static_cast<ssize_t>(n);
}

ssize_t CountedRead(int fd, void* buf, size_t count, off_t offset) {
    ++Reads;
    return ::pread(fd, buf, count, offset);
}

void Walk(benchmark::State& state, uint32_t count, uint32_t size, bool fromMemory) {
    const std::string archive = MakeArchive(count, size);
    DosFile file = MemoryFile(archive);
    Served = &archive;
    Sys.pread = fromMemory ? ServeFromMemory : CountedRead;
    Reads = 0;
    ReadWindow window;
    for (auto _ : state) {
        uint64_t field = FindComment(file, window).field;
        if (field != archive.size() - 2) state.SkipWithError("the walk missed the end record");
        benchmark::DoNotOptimize(field);
    }
    ResetFileCalls();
    close(file.fd);
    state.counters["reads"] = benchmark::Counter(Reads, benchmark::Counter::kAvgIterations);
    state.counters["headers"] = benchmark::Counter(2.0 * count, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.size()));
}

}  // namespace

BENCHMARK_CAPTURE(Walk, Tiny65535Entries, 65535, 3, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Walk, Tiny65535EntriesServedFromMemory, 65535, 3, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Walk, Entries1000Of10KiB, 1000, 10 * 1024, false)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
