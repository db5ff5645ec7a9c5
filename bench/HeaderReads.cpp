// What it costs to get the local headers of an archive into the process, by every means the
// kernel offers: one read per header, windows of several sizes, mapping the file, and io_uring
// with all the reads in one submission. A forward walk has to touch each header.
//
// Run: build/bench/bench/header_reads [ARCHIVE]. Without ARCHIVE it makes 1,000 stored entries of
// 10 KiB in the temporary directory, written in one piece. Give it an archive of the benchmark
// sets too (build/bench-run/masters/mid.zip, written 8 KiB at a time by Python): what reading
// costs hardly changes, what mapping costs does, because the page cache holds a file written in
// small pieces in small blocks, and each of them is mapped (and unmapped) on its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t Entries = 1000;
constexpr uint32_t EntrySize = 10 * 1024;
constexpr uint32_t HeaderBytes = 46;  // what the walk asks for at each header

const char* Given = nullptr;  // the archive named on the command line
int File = -1;
uint64_t FileSize = 0;
std::vector<uint32_t> Headers;  // where the local headers are

void Put(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t Get(const unsigned char* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// The local headers of the given archive, found by walking them from the front.
void OpenGiven() {
    File = open(Given, O_RDONLY | O_CLOEXEC);
    if (File < 0) std::abort();
    FileSize = static_cast<uint64_t>(lseek(File, 0, SEEK_END));
    unsigned char header[30];
    for (uint64_t at = 0;
         pread(File, header, sizeof header, static_cast<off_t>(at)) == sizeof header && Get(header, 4) == 0x04034B50;
         at += 30 + Get(header + 18, 4) + Get(header + 26, 2) + Get(header + 28, 2))
        Headers.push_back(static_cast<uint32_t>(at));
}

// Stored entries of random bytes (a real archive's data), then a directory and an end record.
void MakeArchive() {
    std::string bytes, central;
    std::mt19937 random(1);
    for (uint32_t i = 0; i < Entries; ++i) {
        std::string name = "f" + std::to_string(10000 + i) + ".bin";
        Headers.push_back(static_cast<uint32_t>(bytes.size()));
        central += "PK\x01\x02" + std::string(38, '\0') + name;
        bytes += "PK\x03\x04";
        Put(bytes, 10, 2), Put(bytes, 0, 12), Put(bytes, EntrySize, 4), Put(bytes, EntrySize, 4);
        Put(bytes, static_cast<uint32_t>(name.size()), 2), Put(bytes, 0, 2);
        bytes += name;
        for (uint32_t k = 0; k < EntrySize; ++k) bytes += static_cast<char>(random());
    }
    bytes += central + "PK\x05\x06" + std::string(18, '\0');
    auto path = std::filesystem::temp_directory_path() / ("header-reads-" + std::to_string(getpid()) + ".zip");
    File = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (File < 0 || write(File, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    unlink(path.c_str());
    FileSize = bytes.size();
}

void Setup(const benchmark::State&) {
    if (File >= 0) return;
    if (Given)
        OpenGiven();
    else
        MakeArchive();
}

void Report(benchmark::State& state, int64_t calls) {
    state.counters["calls"] = static_cast<double>(calls);
    state.counters["per_header"] = benchmark::Counter(static_cast<double>(state.iterations()) * Headers.size(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One pread of the header's bytes at each header.
void ReadPerHeader(benchmark::State& state) {
    unsigned char header[HeaderBytes];
    for (auto _ : state) {
        for (uint32_t at : Headers) {
            if (pread(File, header, sizeof header, at) != HeaderBytes) std::abort();
            benchmark::DoNotOptimize(header[0]);
        }
    }
    Report(state, static_cast<int64_t>(Headers.size()));
}

// A window of state.range(0) bytes read wherever a header lies outside the one held.
void ReadWindows(benchmark::State& state) {
    uint32_t size = static_cast<uint32_t>(state.range(0));
    std::vector<unsigned char> window(size);
    int64_t reads = 0;
    for (auto _ : state) {
        uint64_t start = 0, length = 0;
        reads = 0;
        for (uint32_t at : Headers) {
            if (at < start || at + HeaderBytes > start + length) {
                start = at;
                length = static_cast<uint64_t>(pread(File, window.data(), size, at));
                ++reads;
            }
            benchmark::DoNotOptimize(window[at - start]);
        }
    }
    Report(state, reads);
}

// The whole file mapped, each header touched, the mapping dropped; range(0) is the advice given.
void MapFile(benchmark::State& state) {
    int advice = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto* map = static_cast<unsigned char*>(mmap(nullptr, FileSize, PROT_READ, MAP_SHARED, File, 0));
        if (map == MAP_FAILED) std::abort();
        if (advice != MADV_NORMAL) madvise(map, FileSize, advice);
        // Summed, so that each byte is really loaded: a mapped page costs only when touched.
        unsigned sum = 0;
        for (uint32_t at : Headers) sum += map[at];
        benchmark::DoNotOptimize(sum);
        munmap(map, FileSize);
    }
    Report(state, 3);
}

// All the header reads through io_uring, a ring's worth per submission (one for the made
// archive): no system call per read. The ring is set up and torn down each time, as a run of the
// program would.
void UringSubmissions(benchmark::State& state) {
    constexpr uint32_t RingEntries = 1024;
    std::vector<unsigned char> headers(Headers.size() * HeaderBytes);
    int64_t calls = 0;
    for (auto _ : state) {
        io_uring_params params{};
        int ring = static_cast<int>(syscall(__NR_io_uring_setup, RingEntries, &params));
        if (ring < 0) {
            state.SkipWithError("io_uring is not available here");
            return;
        }
        size_t ringBytes = std::max(params.sq_off.array + params.sq_entries * sizeof(uint32_t),
                                    params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
        auto* rings = static_cast<unsigned char*>(
            mmap(nullptr, ringBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQ_RING));
        size_t sqeBytes = params.sq_entries * sizeof(io_uring_sqe);
        auto* sqes = static_cast<io_uring_sqe*>(
            mmap(nullptr, sqeBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring, IORING_OFF_SQES));
        if (rings == MAP_FAILED || sqes == MAP_FAILED || !(params.features & IORING_FEAT_SINGLE_MMAP)) std::abort();
        auto* order = reinterpret_cast<uint32_t*>(rings + params.sq_off.array);
        auto* tail = reinterpret_cast<uint32_t*>(rings + params.sq_off.tail);
        auto* cqHead = reinterpret_cast<uint32_t*>(rings + params.cq_off.head);
        auto* cqTail = reinterpret_cast<uint32_t*>(rings + params.cq_off.tail);
        auto* cqes = reinterpret_cast<io_uring_cqe*>(rings + params.cq_off.cqes);
        uint32_t cqMask = *reinterpret_cast<uint32_t*>(rings + params.cq_off.ring_mask);
        calls = 4;  // setup, two maps, close
        for (size_t first = 0; first < Headers.size(); first += RingEntries) {
            uint32_t count = static_cast<uint32_t>(std::min<size_t>(RingEntries, Headers.size() - first));
            uint32_t at = *tail;
            for (uint32_t i = 0; i < count; ++i) {
                io_uring_sqe& entry = sqes[i];
                std::memset(&entry, 0, sizeof entry);
                entry.opcode = IORING_OP_READ;
                entry.fd = File;
                entry.off = Headers[first + i];
                entry.addr = reinterpret_cast<uint64_t>(&headers[(first + i) * HeaderBytes]);
                entry.len = HeaderBytes;
                order[(at + i) & (params.sq_entries - 1)] = i;
            }
            __atomic_store_n(tail, at + count, __ATOMIC_RELEASE);
            if (syscall(__NR_io_uring_enter, ring, count, count, IORING_ENTER_GETEVENTS, nullptr, 0) != count)
                std::abort();
            ++calls;
            uint32_t head = *cqHead, done = __atomic_load_n(cqTail, __ATOMIC_ACQUIRE);
            if (done - head != count) std::abort();
            for (; head != done; ++head)
                if (cqes[head & cqMask].res != static_cast<int>(HeaderBytes)) std::abort();
            __atomic_store_n(cqHead, head, __ATOMIC_RELEASE);
        }
        benchmark::DoNotOptimize(headers.back());
        munmap(sqes, sqeBytes);
        munmap(rings, ringBytes);
        close(ring);
    }
    Report(state, calls);
}

// The cost of entering the kernel at all, for scale: a system call that does nothing.
void EmptySystemCall(benchmark::State& state) {
    for (auto _ : state)
        for (size_t i = 0; i < Headers.size(); ++i) benchmark::DoNotOptimize(syscall(SYS_getppid));
    Report(state, static_cast<int64_t>(Headers.size()));
}

}  // namespace

BENCHMARK(ReadPerHeader)->Setup(Setup)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadWindows)
    ->Setup(Setup)
    ->Arg(4 << 10)
    ->Arg(16 << 10)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(MapFile)->Setup(Setup)->Arg(MADV_NORMAL)->Arg(MADV_RANDOM)->Arg(MADV_HUGEPAGE)->Unit(benchmark::kMicrosecond);
BENCHMARK(UringSubmissions)->Setup(Setup)->Unit(benchmark::kMicrosecond);
BENCHMARK(EmptySystemCall)->Setup(Setup)->Unit(benchmark::kMicrosecond);
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: header_reads [benchmark options] [ARCHIVE]\n");
        return 2;
    }
    if (argc == 2) Given = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
