#include "zip/Locator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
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

constexpr uint32_t WindowCapacity = std::max(WindowSize, TailSize + LocatorSize);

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
    delete[] bytes_;  // never filled before it is read: not cleared when made
    bytes_ = nullptr;
    start = length = 0;
    atEnd = false;
}

uint8_t* ReadWindow::Buffer() {
    if (bytes_ == nullptr) bytes_ = new uint8_t[WindowCapacity];
    return bytes_;
}

const uint8_t* ReadWindow::Bytes(uint64_t pos, uint32_t count) const {
    if (bytes_ == nullptr || pos < start || pos - start > length || length - (pos - start) < count) return nullptr;
    return bytes_ + (pos - start);
}

uint32_t ReadWindow::Fetch(DosFile& archive, uint64_t pos, uint32_t want, FileFailure& failure) {
    const uint64_t end = start + length;
    if (bytes_ != nullptr && pos >= start) {
        const uint64_t held = pos < end ? end - pos : 0;
        if (held >= want || atEnd) return static_cast<uint32_t>(std::min<uint64_t>(held, want));
    }
    const uint32_t size = pos > end && pos - end > WindowSize ? SmallWindowSize : WindowSize;
    const Transfer read = ReadAt(archive, pos, Buffer(), size);
    start = pos;
    length = read.count;
    atEnd = read.count < size;
    if (read.failure) failure = read.failure;
    return std::min(length, want);
}

EndRecordFound FindComment(DosFile& archive, ReadWindow& window) {
    window.start = window.length = 0;
    window.atEnd = false;
    EndRecordFound found;
    uint64_t pos = 0;
    for (;;) {
        // The signature and every length field the step needs, or what the file has of them.
        uint32_t got = window.Fetch(archive, pos, CentralFixed, found.failure);
        if (found.failure || got < 4) return found;
        const unsigned char* header = window.Bytes(pos, got);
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
            if (got >= 20 && uint64_t(Get32(header + 16)) + Get32(header + 12) != pos) return found;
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

// The zip64 end record named by the locator at loc closes a central directory that ends right in
// front of it, and locator and record say this file. A record that cannot be read makes the
// whole search fail (read false, and failure when a call failed), as a failed read ends the walk.
bool Zip64Consistent(DosFile& archive, const ReadWindow& window, uint64_t loc, bool& read, FileFailure& failure) {
    const uint8_t* locator = window.Bytes(loc, LocatorSize);
    uint64_t at = Get64(locator + 8);
    // Disk of the zip64 end record 0, disks in all 1 (some writers leave 0 there).
    if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) return false;
    if (at > loc || loc - at < Zip64EndFixed) return false;  // in front of the locator, in the file
    uint8_t copy[Zip64EndFixed];
    const uint8_t* record = window.Bytes(at, Zip64EndFixed);
    if (record == nullptr) {
        const Transfer got = ReadAt(archive, at, copy, Zip64EndFixed);
        if (got.count != Zip64EndFixed) {
            read = false;
            failure = got.failure;
            return false;
        }
        record = copy;
    }
    if (Get32(record) != Zip64EndRecord) return false;
    if (Get32(record + 16) != 0 || Get32(record + 20) != 0) return false;  // this disk, the directory's
    uint64_t size = Get64(record + 40), offset = Get64(record + 48);
    return offset <= at && at - offset == size;
}

// The search from the end. afterWalk: the walk of this archive ran just before, and its window may
// hold the tail already.
EndRecordFound SearchFromEnd(DosFile& archive, ReadWindow& window, bool afterWalk) {
    EndRecordFound result;
    const uint64_t size = archive.size;
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, TailSize + LocatorSize));
    const uint64_t tail = size - want;
    uint8_t* const bytes = window.Buffer();
    if (afterWalk && window.atEnd && window.start + window.length == size && window.length > 0) {
        // The walk's last read reached the end of the file: what it holds of the tail is moved
        // into place, and only the rest in front of it is read (nothing, for a small archive).
        if (window.start <= tail) {
            std::memmove(bytes, bytes + (tail - window.start), want);
            window.length = want;
        } else {
            const auto front = static_cast<uint32_t>(window.start - tail);
            std::memmove(bytes + front, bytes, window.length);
            const Transfer read = ReadAt(archive, tail, bytes, front);
            result.failure = read.failure;
            window.length = read.count == front ? want : read.count;
        }
    } else {
        const Transfer read = ReadAt(archive, tail, bytes, want);
        result.failure = read.failure;
        window.length = read.count;
    }
    window.start = tail;
    window.atEnd = true;
    if (window.length != want) {
        window.length = 0;  // a failed read, or a file cut short since it was opened
        return result;
    }
    // Candidates: every end record signature in the last TailSize bytes whose fields up to the
    // comment length are in the file. The 20 bytes in front are there for a locator only.
    const uint32_t first = want > TailSize ? want - TailSize : 0;
    std::vector<uint64_t> found;  // consistent records, in ascending order
    std::vector<uint64_t> ends;   // where the comment of each ends, as its length says
    for (uint32_t from = first; from + EndFields <= want;) {
        const void* hit = std::memchr(bytes + from, 'P', want - EndFields + 1 - from);
        if (hit == nullptr) break;
        const uint32_t at = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - bytes);
        from = at + 1;
        const uint8_t* record = bytes + at;
        const uint64_t pos = window.start + at;
        if (Get32(record) != EndRecord) continue;
        bool consistent;
        if (at >= LocatorSize && Get32(record - LocatorSize) == Zip64Locator) {
            // Past 65,535 entries or 4 GiB the record's own fields are placeholders: the zip64
            // end record stands for them, whatever they hold.
            bool read = true;
            consistent = Zip64Consistent(archive, window, pos - LocatorSize, read, result.failure);
            if (!read) return result;
        } else {
            consistent = Get16(record + 4) == 0 && Get16(record + 6) == 0 &&
                         uint64_t(Get32(record + 16)) + Get32(record + 12) == pos;
        }
        if (!consistent) continue;
        found.push_back(pos);
        // A record cut inside its comment length has no comment to hold anything.
        ends.push_back(pos + EndFixed + (at + EndFixed <= want ? Get16(record + EndFields) : 0));
    }
    if (found.empty()) return result;
    // A consistent record inside the comment of another: a forged record in a comment, or one in
    // entry data whose comment covers the real directory. Either could be the archive's own.
    for (size_t k = 0; k < found.size(); ++k) {
        auto inside =
            std::lower_bound(found.begin() + static_cast<std::ptrdiff_t>(k + 1), found.end(), found[k] + EndFixed);
        if (inside != found.end() && *inside < ends[k]) {
            result.ambiguous = true;
            return result;
        }
    }
    result.field = found.back() + EndFields;
    return result;
}

}  // namespace

EndRecordFound FindCommentFromEnd(DosFile& archive, ReadWindow& window) {
    return SearchFromEnd(archive, window, false);
}

EndRecordFound FindCommentChecked(DosFile& archive, ReadWindow& window) {
    const EndRecordFound walked = FindComment(archive, window);
    if (walked.failure) return walked;
    EndRecordFound searched = SearchFromEnd(archive, window, true);
    if (searched.failure) return searched;
    if (searched.ambiguous || (walked.field != 0 && searched.field != 0 && walked.field != searched.field)) {
        searched.field = 0;
        searched.ambiguous = true;
        return searched;
    }
    return walked.field != 0 ? walked : searched;
}
