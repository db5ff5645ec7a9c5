#include "zip/Locator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t LocalHeader = 0x04034B50;     // 50 4B 03 04
constexpr uint32_t CentralHeader = 0x02014B50;   // 50 4B 01 02
constexpr uint32_t EndRecord = 0x06054B50;       // 50 4B 05 06
constexpr uint32_t Zip64Locator = 0x07064B50;    // 50 4B 06 07
constexpr uint32_t Zip64EndRecord = 0x06064B50;  // 50 4B 06 06

constexpr uint32_t LocalFixed = 30;     // fixed part of a local header; its last field ends here
constexpr uint32_t CentralFixed = 46;   // fixed part of a central header
constexpr uint32_t CentralFields = 34;  // the central header's length fields end here
constexpr uint32_t EndFixed = 22;       // fixed part of the end record
constexpr uint32_t EndFields = 20;      // the end record's fields in front of the comment length
constexpr uint32_t LocatorSize = 20;    // the zip64 end record locator
constexpr uint32_t Zip64EndFixed = 56;  // fixed part of the zip64 end record

// The tail the search from the end reads: the longest comment's record and a zip64 locator in front.
constexpr uint32_t TailWant = TailSize + LocatorSize;
// Room for a window, or for the tail with a small window's worth in front of it, and one byte past
// the end, which a read asks for to see that the file ends there.
constexpr uint32_t WindowCapacity = std::max(WindowSize, TailWant + SmallWindowSize) + 1;

// Buffers given back by windows, for the next: a fresh buffer costs the kernel a fault for every
// page at its first read, as much as the read itself (a batch searches one archive after another).
constexpr size_t SpareBuffers = 4;
// Made once and never destroyed: a window that lives to the end of the program (a static one)
// gives its buffer back after every other static is gone.
std::vector<std::unique_ptr<uint8_t[]>>& Spares() {
    static auto* spares = new std::vector<std::unique_ptr<uint8_t[]>>();
    return *spares;
}

uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }
uint64_t Get64(const unsigned char* p) { return Get32(p) | (uint64_t(Get32(p + 4)) << 32); }

}  // namespace

ReadWindow::ReadWindow() = default;
ReadWindow::~ReadWindow() { Release(); }
ReadWindow::ReadWindow(ReadWindow&& other) noexcept { *this = std::move(other); }
ReadWindow& ReadWindow::operator=(ReadWindow&& other) noexcept {
    if (this == &other) return *this;
    Release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    start = other.start;
    length = std::exchange(other.length, 0);
    atEnd = other.atEnd;
    return *this;
}

void ReadWindow::Release() {
    if (bytes_ != nullptr && Spares().size() < SpareBuffers)
        Spares().emplace_back(bytes_);
    else
        delete[] bytes_;
    bytes_ = nullptr;
    start = length = 0;
    atEnd = false;
}

uint8_t* ReadWindow::Buffer() {
    if (bytes_ != nullptr) return bytes_;
    if (!Spares().empty()) {
        bytes_ = Spares().back().release();
        Spares().pop_back();
    } else {
        bytes_ = new uint8_t[WindowCapacity];  // never read before it is filled: not cleared when made
    }
    return bytes_;
}

const uint8_t* ReadWindow::Bytes(uint64_t pos, uint32_t count) const {
    if (bytes_ == nullptr || pos < start || pos - start > length || length - (pos - start) < count) return nullptr;
    return bytes_ + (pos - start);
}

uint32_t ReadWindow::Fetch(DosFile& archive, uint64_t pos, uint32_t want, FileFailure& failure, uint32_t most) {
    const uint64_t end = start + length;
    if (bytes_ != nullptr && pos >= start) {
        const uint64_t held = pos < end ? end - pos : 0;
        if (held >= want || atEnd) return static_cast<uint32_t>(std::min<uint64_t>(held, want));
    }
    // No read takes bytes of the file's tail but the one that takes the whole tail, which the
    // search from the end after the walk then finds read: near the tail (a small window's worth
    // in front of it) the read takes from there to the end. Any other stops where the tail
    // begins. The first read of a larger file is a small one: behind its first local header the
    // next may be far (a few large entries), and a whole window would be copied for one header.
    const uint64_t tail = archive.size - std::min<uint64_t>(archive.size, TailWant);
    uint64_t from = pos;
    uint32_t size = 0;
    if (pos < archive.size && pos + SmallWindowSize >= tail) {
        from = std::min(pos, tail);
        size = static_cast<uint32_t>(archive.size - from) + 1;  // one byte past: the file ends there
    } else if (length == 0 && start == 0) {
        size = SmallWindowSize;
    } else {
        size = pos > end && pos - end > WindowSize ? SmallWindowSize : WindowSize;
        if (pos < tail) size = static_cast<uint32_t>(std::min<uint64_t>(size, tail - pos));
    }
    if (most != 0 && from == pos) size = std::min(size, std::max(most, want));
    const Transfer read = ReadAt(archive, from, Buffer(), size);
    start = from;
    length = read.count;
    atEnd = read.count < size;
    if (read.failure) failure = read.failure;
    const uint64_t held = pos - from < length ? length - (pos - from) : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(held, want));
}

EndRecordFound FindComment(DosFile& archive, ReadWindow& window, uint64_t start, uint64_t shift) {
    return FindComment(archive, window, start, shift, WalkPlan{});
}

namespace {

// A header's worth, read where the plan says the next header stands far: a local header, its
// name and a usual extra field.
constexpr uint32_t HeaderRead = 512;
// Far: a read of a window costs a call and the copy of its bytes, a header's worth about the call
// alone. In a batch the bytes come from memory the processor has not cached, where a window of
// 64 KiB costs about as much as twenty calls: a window pays only where headers stand closer than
// a page (batch of 10-entry archives of 100 KiB: 5% faster than windows where they stand within 16 KiB).
constexpr uint64_t FarHeader = 4096;
// Fewer headers than this outside the tail are read as they come: asking for them first costs a
// call each, which only a cold cache pays back.
constexpr size_t AdviseFrom = 64;

// Asks the system to read the planned headers that lie in front of the tail, all at once, so that
// the walk's reads find them in the cache rather than waiting for the disk one after another.
// Where the first of them is in the cache already (an archive just written or read) the asking
// would only cost its calls.
void AdviseHeaders(DosFile& archive, const WalkPlan& plan) {
    const uint64_t tail = plan.tail != nullptr ? plan.tail->start : archive.size;
    const auto end = std::lower_bound(plan.headers.begin(), plan.headers.end(), tail);
    if (end - plan.headers.begin() < static_cast<std::ptrdiff_t>(AdviseFrom)) return;
    if (InCache(archive, plan.headers.front())) return;
    for (auto at = plan.headers.begin(); at != end; ++at) AdviseRead(archive, *at, HeaderRead);
}

}  // namespace

EndRecordFound FindComment(DosFile& archive, ReadWindow& window, uint64_t start, uint64_t shift, const WalkPlan& plan) {
    window.start = window.length = 0;
    window.atEnd = false;
    EndRecordFound found;
    found.shift = shift;
    AdviseHeaders(archive, plan);
    uint64_t pos = start;
    for (;;) {
        // The signature and every length field the step needs, or what the file has of them: from
        // the tail when it holds them, else through the window.
        uint32_t got = 0;
        const unsigned char* header = nullptr;
        const ReadWindow* tail = plan.tail;
        if (tail != nullptr && pos >= tail->start && pos < tail->start + tail->length) {
            got = static_cast<uint32_t>(std::min<uint64_t>(CentralFixed, tail->start + tail->length - pos));
            header = tail->Bytes(pos, got);
        } else if ((header = window.Bytes(pos, CentralFixed)) != nullptr) {
            got = CentralFixed;  // the window holds it: most steps of a walk over close headers
        } else {
            // Where the next header stands far, a header's worth does.
            const auto next = std::upper_bound(plan.headers.begin(), plan.headers.end(), pos);
            const bool far = next != plan.headers.end() && *next - pos > FarHeader;
            got = window.Fetch(archive, pos, CentralFixed, found.failure, far ? HeaderRead : 0);
            header = window.Bytes(pos, got);
        }
        if (found.failure || got < 4) return found;
        uint32_t signature = Get32(header);
        uint64_t next;
        if (signature == LocalHeader) {
            if (got < LocalFixed) return found;
            next = pos + Get32(header + 18) + Get16(header + 26) + Get16(header + 28) + LocalFixed;
        } else if (signature == CentralHeader) {
            if (got < CentralFields) return found;
            next = pos + Get16(header + 28) + Get16(header + 30) + Get16(header + 32) + CentralFixed;
        } else if (signature == EndRecord) {
            // The record must close the directory in front of it: a forward walk that stepped
            // into a stored inner archive finds that archive's end record instead.
            if (got >= 20 && uint64_t(Get32(header + 16)) + Get32(header + 12) + shift != pos) return found;
            found.field = pos + 20;
            return found;
        } else {
            return found;
        }
        // Positions are 64-bit and never wrap; a step that does not move forward would walk for ever.
        if (next <= pos) return found;
        pos = next;
    }
}

namespace {

// A record's field read from the window where it holds it, else from the file; false when it can
// be read neither way (failure: the read's, when a call failed).
bool Bytes(DosFile& archive, const ReadWindow& window, uint64_t pos, uint8_t* copy, uint32_t count,
           const uint8_t*& bytes, FileFailure& failure) {
    bytes = window.Bytes(pos, count);
    if (bytes != nullptr) return true;
    const Transfer got = ReadAt(archive, pos, copy, count);
    failure = got.failure;
    bytes = copy;
    return got.count == count;
}

// The local header offset a central header gives, taken from its zip64 extra field where the
// header's own field holds the placeholder.
uint64_t LocalOffset(const uint8_t* central, const uint8_t* extra, uint32_t extraLength) {
    uint64_t offset = Get32(central + 42);
    if (offset != 0xFFFFFFFF) return offset;
    for (uint32_t at = 0; at + 4 <= extraLength;) {
        const uint32_t id = Get16(extra + at), length = Get16(extra + at + 2);
        if (at + 4 + length > extraLength) break;
        if (id == 1) {
            // The zip64 fields stand in a fixed order, each only where its own field is the placeholder.
            uint32_t skip = (Get32(central + 24) == 0xFFFFFFFF ? 8 : 0) + (Get32(central + 20) == 0xFFFFFFFF ? 8 : 0);
            return skip + 8 <= length ? Get64(extra + at + 4 + skip) : offset;
        }
        at += 4 + length;
    }
    return offset;
}

// What a candidate end record is to the search.
struct Examined {
    bool consistent = false;  // the archive's own end record, as far as the search can tell
    uint64_t shift = 0;       // the bytes in front of the archive its offsets do not count
    uint64_t directory = 0;   // where the central directory starts in the file
    EndRecordProblem problem = EndRecordProblem::NoEndRecord;
    bool read = true;        // false: a read failed, and the search with it
    bool shiftable = false;  // it names a directory in front of where it would close one: how it ends the file decides
};

// For bytes in front: the central directory read at start holds exactly entries central headers,
// back to back, ending at end; and the first of them names a local header, at its offset + shift,
// that names the same file. Reads the directory through a window of its own.
bool DirectoryLinesUp(DosFile& archive, uint64_t start, uint64_t end, uint64_t entries, uint64_t shift,
                      Examined& examined, FileFailure& failure) {
    ReadWindow directory;
    uint64_t pos = start, count = 0, firstLocal = 0;
    std::string firstName;
    while (pos < end && count <= entries) {
        const uint32_t got = directory.Fetch(archive, pos, CentralFixed, failure);
        if (failure) return examined.read = false;
        if (got < CentralFixed) return false;
        const uint8_t* header = directory.Bytes(pos, CentralFixed);
        if (Get32(header) != CentralHeader) return false;
        const uint32_t name = Get16(header + 28), extra = Get16(header + 30), comment = Get16(header + 32);
        if (count == 0) {
            const uint32_t held = directory.Fetch(archive, pos, CentralFixed + name + extra, failure);
            if (failure) return examined.read = false;
            if (held < CentralFixed + name + extra) return false;
            header = directory.Bytes(pos, held);
            firstName.assign(reinterpret_cast<const char*>(header + CentralFixed), name);
            firstLocal = LocalOffset(header, header + CentralFixed + name, extra) + shift;
        }
        pos += uint64_t(CentralFixed) + name + extra + comment;
        ++count;
    }
    if (pos != end || count != entries || count == 0) return false;
    uint8_t local[LocalFixed];
    const Transfer got = ReadAt(archive, firstLocal, local, LocalFixed);
    failure = got.failure;
    if (failure) return examined.read = false;
    if (got.count != LocalFixed || Get32(local) != LocalHeader || Get16(local + 26) != firstName.size()) return false;
    std::string localName(firstName.size(), '\0');
    const Transfer named = ReadAt(archive, firstLocal + LocalFixed, localName.data(), uint32_t(localName.size()));
    failure = named.failure;
    if (failure) return examined.read = false;
    return named.count == localName.size() && localName == firstName;
}

// The end record at pos (its bytes at record, want of them held from the window's start) closes the
// central directory its fields name: right in front of it (shift 0), or, for an archive with bytes
// in front whose offsets do not count them (a stub, a header of its own), at its stated place moved
// by those bytes, where it must line up header by header, the archive ending with the comment.
Examined ExamineClassic(DosFile& archive, const uint8_t* record, uint64_t pos, uint64_t fileSize,
                        FileFailure& failure) {
    Examined examined;
    if (Get16(record + 4) != 0 || Get16(record + 6) != 0) {
        examined.problem = EndRecordProblem::SplitArchive;
        return examined;
    }
    const uint64_t directoryEnd = uint64_t(Get32(record + 16)) + Get32(record + 12);
    if (directoryEnd == pos) {
        examined.consistent = true;
        examined.directory = Get32(record + 16);
        return examined;
    }
    if (directoryEnd > pos) {
        examined.problem = EndRecordProblem::DirectoryDoesNotAddUp;
        return examined;
    }
    examined.shiftable = true;
    if (pos + EndFixed + Get16(record + EndFields) != fileSize) {
        examined.problem = EndRecordProblem::BytesBehind;
        return examined;
    }
    examined.shift = pos - directoryEnd;
    examined.directory = Get32(record + 16) + examined.shift;
    examined.consistent =
        DirectoryLinesUp(archive, examined.directory, pos, Get16(record + 10), examined.shift, examined, failure);
    if (!examined.consistent) examined.problem = EndRecordProblem::MisalignedFront;
    return examined;
}

// The same for an end record behind a zip64 locator at loc: the zip64 end record stands for its
// fields. It stands right in front of the locator, which names its place; with bytes in front,
// that place and the directory's are moved by the same bytes.
Examined ExamineZip64(DosFile& archive, const ReadWindow& window, uint64_t loc, uint64_t pos, uint64_t fileSize,
                      FileFailure& failure) {
    Examined examined;
    const uint8_t* locator = window.Bytes(loc, LocatorSize);
    const uint64_t stated = Get64(locator + 8);
    // Disk of the zip64 end record 0, disks in all 1 (some writers leave 0 there).
    if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) {
        examined.problem = EndRecordProblem::SplitArchive;
        return examined;
    }
    uint8_t copy[Zip64EndFixed];
    const uint8_t* record = nullptr;
    // Where the locator says, in front of it, in the file.
    if (stated <= loc && loc - stated >= Zip64EndFixed) {
        if (!Bytes(archive, window, stated, copy, Zip64EndFixed, record, failure)) {
            examined.read = false;
            return examined;
        }
        if (Get32(record) == Zip64EndRecord) {
            if (Get32(record + 16) != 0 || Get32(record + 20) != 0) {  // this disk, the directory's
                examined.problem = EndRecordProblem::SplitArchive;
                return examined;
            }
            const uint64_t size = Get64(record + 40), offset = Get64(record + 48);
            if (offset <= stated && stated - offset == size) {
                examined.consistent = true;
                examined.directory = offset;
                return examined;
            }
        }
    }
    // Bytes in front: the record right in front of the locator, without extensible data.
    if (loc < Zip64EndFixed) return examined;
    const uint64_t at = loc - Zip64EndFixed;
    if (!Bytes(archive, window, at, copy, Zip64EndFixed, record, failure)) {
        examined.read = false;
        return examined;
    }
    if (Get32(record) != Zip64EndRecord || Get64(record + 4) != Zip64EndFixed - 12) return examined;
    if (Get32(record + 16) != 0 || Get32(record + 20) != 0) {
        examined.problem = EndRecordProblem::SplitArchive;
        return examined;
    }
    const uint64_t size = Get64(record + 40), offset = Get64(record + 48), entries = Get64(record + 32);
    if (stated >= at || offset > at || at - offset < size) {
        examined.problem = EndRecordProblem::DirectoryDoesNotAddUp;
        return examined;
    }
    examined.shift = at - stated;
    examined.shiftable = true;
    if (at - (offset + size) != examined.shift) {
        examined.problem = EndRecordProblem::MisalignedFront;
        return examined;
    }
    const uint8_t* end = window.Bytes(pos, EndFixed);
    if (end == nullptr || pos + EndFixed + Get16(end + EndFields) != fileSize) {
        examined.problem = EndRecordProblem::BytesBehind;
        return examined;
    }
    examined.directory = offset + examined.shift;
    examined.consistent = DirectoryLinesUp(archive, examined.directory, at, entries, examined.shift, examined, failure);
    if (!examined.consistent) examined.problem = EndRecordProblem::MisalignedFront;
    return examined;
}

EndRecordFound ScanTail(DosFile& archive, const ReadWindow& window, uint64_t size);

// Where the next end record signature starts in bytes[from, to), each of its 4 bytes below held;
// held when there is none. The tail is mostly entry data, where a signature's first byte alone
// stands every 256 bytes: with AVX2 a test of its first two bytes, 32 positions at a time, finds
// candidates once in 64 KiB, for half the time of a search for the first byte.
uint32_t NextEndSignatureBytewise(const uint8_t* bytes, uint32_t from, uint32_t to, uint32_t held) {
    while (from < to) {
        const void* hit = std::memchr(bytes + from, 'P', to - from);
        if (hit == nullptr) break;
        const auto at = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - bytes);
        if (at + 4 <= held && Get32(bytes + at) == EndRecord) return at;
        from = at + 1;
    }
    return held;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) uint32_t NextEndSignatureWide(const uint8_t* bytes, uint32_t from, uint32_t to,
                                                              uint32_t held) {
    const __m256i p = _mm256_set1_epi8('P'), k = _mm256_set1_epi8('K');
    // Each step reads 33 bytes: the 32 positions and the byte behind the last.
    for (; from + 33 <= held && from < to; from += 32) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from + 1));
        auto mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(first, p), _mm256_cmpeq_epi8(second, k))));
        while (mask != 0) {
            const uint32_t at = from + static_cast<uint32_t>(__builtin_ctz(mask));
            mask &= mask - 1;
            if (at >= to) return held;
            if (at + 4 <= held && Get32(bytes + at) == EndRecord) return at;
        }
    }
    return NextEndSignatureBytewise(bytes, from, to, held);
}
#endif

uint32_t NextEndSignature(const uint8_t* bytes, uint32_t from, uint32_t to, uint32_t held) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return NextEndSignatureWide(bytes, from, to, held);
#endif
    return NextEndSignatureBytewise(bytes, from, to, held);
}

// The search from the end: reads the tail into the window and scans it.
EndRecordFound SearchFromEnd(DosFile& archive, ReadWindow& window) {
    EndRecordFound result;
    const uint64_t size = archive.size;
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, TailWant));
    const uint64_t tail = size - want;
    uint8_t* const bytes = window.Buffer();
    const Transfer read = ReadAt(archive, tail, bytes, want);
    result.failure = read.failure;
    window.length = read.count;
    window.start = tail;
    window.atEnd = true;
    if (window.start + window.length != size) {
        window.length = 0;  // a failed read, or a file cut short since it was opened
        result.cutShort = true;
        return result;
    }
    return ScanTail(archive, window, size);
}

// The candidates of the tail the window holds, the whole tail of a file of size bytes: every end
// record signature in the last TailSize bytes whose fields up to the comment length are in the
// file. The 20 bytes in front are there for a locator only.
EndRecordFound ScanTail(DosFile& archive, const ReadWindow& window, uint64_t size) {
    EndRecordFound result;
    const uint32_t want = window.length;
    const uint8_t* const bytes = window.Bytes(window.start, want);
    const uint32_t first = want > TailSize ? want - TailSize : 0;
    struct Found {
        uint64_t pos, end;  // the record, and where its comment ends as its length says
        Examined examined;
    };
    std::vector<Found> found;  // consistent records, in ascending order
    for (uint32_t from = first; from + EndFields <= want;) {
        const uint32_t at = NextEndSignature(bytes, from, want - EndFields + 1, want);
        if (at == want) break;
        from = at + 1;
        const uint8_t* record = bytes + at;
        const uint64_t pos = window.start + at;
        // Past 65,535 entries or 4 GiB the record's own fields are placeholders: the zip64 end
        // record stands for them, whatever they hold.
        const Examined examined = at >= LocatorSize && Get32(record - LocatorSize) == Zip64Locator
                                      ? ExamineZip64(archive, window, pos - LocatorSize, pos, size, result.failure)
                                      : ExamineClassic(archive, record, pos, size, result.failure);
        if (!examined.read) return result;
        result.shiftable += examined.shiftable ? 1 : 0;
        result.problem = examined.problem;  // the record nearest the end says why, when none is the archive's
        if (!examined.consistent) continue;
        // A record cut inside its comment length has no comment to hold anything.
        found.push_back({pos, pos + EndFixed + (at + EndFixed <= want ? Get16(record + EndFields) : 0), examined});
    }
    if (found.empty()) return result;
    // A consistent record inside the comment of another: a forged record in a comment, or one in
    // entry data whose comment covers the real directory. Either could be the archive's own.
    for (size_t k = 0; k + 1 < found.size(); ++k) {
        for (size_t j = k + 1; j < found.size(); ++j) {
            if (found[j].pos >= found[k].pos + EndFixed && found[j].pos < found[k].end) {
                result.ambiguous = true;
                return result;
            }
        }
    }
    result.field = found.back().pos + EndFields;
    result.shift = found.back().examined.shift;
    result.directory = found.back().examined.directory;
    result.problem = EndRecordProblem::None;
    return result;
}

// Where the walk of an archive the search found starts when it cannot start at byte 0 (a stub in
// front): the local header the first central header names, moved by the bytes in front. 0 when
// it cannot be read.
uint64_t FirstLocalHeader(DosFile& archive, const EndRecordFound& found, FileFailure& failure) {
    ReadWindow directory;
    const uint32_t got = directory.Fetch(archive, found.directory, CentralFixed, failure);
    if (got < CentralFixed) return 0;
    const uint8_t* header = directory.Bytes(found.directory, CentralFixed);
    if (Get32(header) != CentralHeader) return 0;
    const uint32_t name = Get16(header + 28), extra = Get16(header + 30);
    if (directory.Fetch(archive, found.directory, CentralFixed + name + extra, failure) < CentralFixed + name + extra)
        return 0;
    header = directory.Bytes(found.directory, CentralFixed + name + extra);
    return LocalOffset(header, header + CentralFixed + name, extra) + found.shift;
}

}  // namespace

EndRecordFound SearchAfterWrite(DosFile& archive, const ReadWindow& held, uint64_t field, const uint8_t* comment,
                                uint16_t length, bool cuts) {
    // The file as the write leaves it: the length and the comment at the field, the bytes behind
    // them where they are unless the write cuts them off.
    const uint64_t commentEnd = field + 2 + length;
    const uint64_t size = cuts ? commentEnd : std::max(archive.size, commentEnd);
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, TailWant));
    ReadWindow window;
    window.start = size - want;
    window.length = want;
    window.atEnd = true;
    uint8_t* bytes = window.Buffer();
    EndRecordFound result;
    // What lies in front of the field and behind the comment is as it is now: from the bytes read
    // already where they hold it, else read again.
    const auto copyOld = [&](uint64_t from, uint64_t to) {
        if (from >= to) return true;
        const auto count = static_cast<uint32_t>(to - from);
        if (const uint8_t* old = held.Bytes(from, count)) {
            std::memcpy(bytes + (from - window.start), old, count);
            return true;
        }
        const Transfer read = ReadAt(archive, from, bytes + (from - window.start), count);
        result.failure = read.failure;
        result.cutShort = read.count != count;
        return read.count == count;
    };
    if (!copyOld(window.start, std::max(window.start, std::min(field, size))) ||
        !copyOld(std::max(window.start, commentEnd), size))
        return result;
    const uint8_t lengthField[2] = {static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    for (uint64_t pos = std::max(window.start, field); pos < std::min(commentEnd, size); ++pos)
        bytes[pos - window.start] = pos < field + 2 ? lengthField[pos - field] : comment[pos - field - 2];
    return ScanTail(archive, window, size);
}

EndRecordFound FindCommentFromEnd(DosFile& archive, ReadWindow& window) {
    EndRecordFound found = SearchFromEnd(archive, window);
    found.fromEnd = found.field;
    return found;
}

namespace {

// A central header's size is its 46 bytes and a name: about this many in all, for telling how far
// apart the local headers stand before reading the directory.
constexpr uint64_t CentralHeaderGuess = 64;
// The most headers a plan holds; an archive with more is walked as it comes.
constexpr size_t PlanLimit = 1 << 20;

// The plan of the walk from the central directory of the record the search found: its local
// headers' places. None where the local headers stand close together (then the walk's windows hold
// many at a time and a plan saves nothing), where the search found none, or where the directory
// cannot be read header by header.
WalkPlan PlanWalk(DosFile& archive, const ReadWindow& tail, const EndRecordFound& searched) {
    WalkPlan plan;
    plan.tail = &tail;
    if (searched.field == 0 || searched.directory == 0 || tail.length == 0) return plan;
    const uint64_t directory = searched.directory, record = searched.field - EndFields;
    if (record <= directory || directory * CentralHeaderGuess <= (record - directory) * SmallWindowSize) return plan;
    ReadWindow own;
    std::vector<uint64_t> headers;
    FileFailure failure;
    for (uint64_t pos = directory; pos < record && headers.size() < PlanLimit;) {
        const uint8_t* header = tail.Bytes(pos, CentralFixed);
        if (header == nullptr) {
            if (own.Fetch(archive, pos, CentralFixed, failure) < CentralFixed || failure) return plan;
            header = own.Bytes(pos, CentralFixed);
        }
        if (Get32(header) != CentralHeader) break;  // the zip64 end record, a signature: the directory ends
        const uint32_t name = Get16(header + 28), extra = Get16(header + 30), comment = Get16(header + 32);
        const uint8_t* whole = tail.Bytes(pos, CentralFixed + name + extra);
        if (whole == nullptr) {
            if (own.Fetch(archive, pos, CentralFixed + name + extra, failure) < CentralFixed + name + extra || failure)
                return plan;
            whole = own.Bytes(pos, CentralFixed + name + extra);
        }
        headers.push_back(LocalOffset(whole, whole + CentralFixed + name, extra) + searched.shift);
        pos += uint64_t(CentralFixed) + name + extra + comment;
    }
    headers.push_back(directory);
    std::sort(headers.begin(), headers.end());
    headers.erase(std::unique(headers.begin(), headers.end()), headers.end());
    plan.headers = std::move(headers);
    return plan;
}

}  // namespace

EndRecordFound FindCommentChecked(DosFile& archive, ReadWindow& window) {
    // The search first: the tail it reads tells where the walk's headers stand, and holds the
    // last of them.
    EndRecordFound searched = SearchFromEnd(archive, window);
    if (searched.failure) return searched;
    const WalkPlan plan = PlanWalk(archive, window, searched);
    ReadWindow walking;
    EndRecordFound walked = FindComment(archive, walking, 0, 0, plan);
    if (walked.failure) return walked;
    // A stub in front that the walk cannot step over: the walk starts where the archive does.
    if (walked.field == 0 && searched.field != 0) {
        FileFailure failure;
        const uint64_t first = FirstLocalHeader(archive, searched, failure);
        if (failure) {
            searched.failure = failure;
            return searched;
        }
        if (first != 0) {
            walked = FindComment(archive, walking, first, searched.shift, plan);
            if (walked.failure) return walked;
        }
    }
    if (searched.ambiguous || (walked.field != 0 && searched.field != 0 && walked.field != searched.field)) {
        searched.field = 0;
        searched.ambiguous = true;
        return searched;
    }
    EndRecordFound found = walked.field != 0 ? walked : searched;
    // A search that could not read the tail says nothing of what readers find: the walk's record
    // stands for it.
    found.fromEnd = searched.cutShort ? found.field : searched.field;
    found.shiftable = searched.shiftable;
    found.cutShort = false;
    return found;
}

const char* ProblemText(EndRecordProblem problem) {
    switch (problem) {
        case EndRecordProblem::None: return "";
        case EndRecordProblem::NoEndRecord: return "not a ZIP archive (no end record)";
        case EndRecordProblem::SplitArchive: return "part of a split archive";
        case EndRecordProblem::DirectoryDoesNotAddUp: return "the central directory does not add up";
        case EndRecordProblem::MisalignedFront: return "bytes in front that do not line up with the central directory";
        case EndRecordProblem::BytesBehind: return "bytes behind the comment";
    }
    return "";
}
