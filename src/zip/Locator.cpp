#include "zip/Locator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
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

// Bytes of the archive from WindowStart on: the walk's window, or the tail the search from the
// end read (with room for a zip64 locator in front of its first byte).
uint8_t Window[std::max(WindowSize, TailSize + LocatorSize)];
uint64_t WindowStart = 0;
uint32_t WindowLength = 0;  // how many the last read got
bool WindowAtEnd = false;   // that read came short: the file ends where the window does

uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }
uint64_t Get64(const unsigned char* p) { return Get32(p) | (uint64_t(Get32(p + 4)) << 32); }

// Up to want bytes at pos in the window: reads a new window from pos when the one held stops
// short of them and the file goes on. Returns how many it holds, fewer only where the file ends
// (or a read failed).
uint32_t Fetch(DosFile& archive, uint64_t pos, uint32_t want) {
    uint64_t end = WindowStart + WindowLength;
    if (pos >= WindowStart) {
        uint64_t held = pos < end ? end - pos : 0;
        if (held >= want || WindowAtEnd) return static_cast<uint32_t>(std::min<uint64_t>(held, want));
    }
    uint32_t size = pos > end && pos - end > WindowSize ? SmallWindowSize : WindowSize;
    WindowStart = pos;
    WindowLength = ReadAt(archive, pos, Window, size);
    WindowAtEnd = WindowLength < size;
    return std::min(WindowLength, want);
}

}  // namespace

uint64_t FindComment(DosFile& archive) {
    WindowStart = WindowLength = 0;
    WindowAtEnd = false;
    uint64_t pos = 0;
    for (;;) {
        // The signature and every length field the step needs, or what the file has of them.
        uint32_t got = Fetch(archive, pos, CentralFixed);
        if (got < 4) return 0;
        const unsigned char* header = Window + (pos - WindowStart);
        uint32_t signature = Get32(header);
        uint64_t next;
        if (signature == LocalHeader) {
            if (got < LocalFixed) return 0;
            next = pos + Get32(header + 18) + Get16(header + 26) + Get16(header + 28) + LocalFixed;
        } else if (signature == CentralHeader) {
            if (got < CentralFields) return 0;
            next = pos + Get16(header + 28) + Get16(header + 30) + Get16(header + 32) + CentralFixed;
        } else if (signature == EndRecord) {
            // The record must close the directory in front of it: a forward walk that stepped
            // into a stored inner archive finds that archive's end record instead.
            if (got >= 20 && uint64_t(Get32(header + 16)) + Get32(header + 12) != pos) return 0;
            return pos + 20;
        } else {
            return 0;
        }
        // Positions are 64-bit and never wrap; a step that does not move forward would walk for ever.
        if (next <= pos) return 0;
        pos = next;
    }
}

namespace {

// The held bytes at pos, or nullptr when they are not all held.
const uint8_t* Held(uint64_t pos, uint32_t count) {
    if (pos < WindowStart || pos - WindowStart > WindowLength || WindowLength - (pos - WindowStart) < count)
        return nullptr;
    return Window + (pos - WindowStart);
}

// The zip64 end record named by the locator at loc closes a central directory that ends right in
// front of it, and locator and record say this file. A record that cannot be read makes the
// whole search fail (read is false), as a failed read ends the walk.
bool Zip64Consistent(DosFile& archive, uint64_t loc, bool& read) {
    const uint8_t* locator = Held(loc, LocatorSize);
    uint64_t at = Get64(locator + 8);
    // Disk of the zip64 end record 0, disks in all 1 (some writers leave 0 there).
    if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1) return false;
    if (at > loc || loc - at < Zip64EndFixed) return false;  // in front of the locator, in the file
    uint8_t copy[Zip64EndFixed];
    const uint8_t* record = Held(at, Zip64EndFixed);
    if (record == nullptr) {
        if (ReadAt(archive, at, copy, Zip64EndFixed) != Zip64EndFixed) {
            read = false;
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
uint64_t SearchFromEnd(DosFile& archive, bool afterWalk, bool* ambiguous) {
    if (ambiguous != nullptr) *ambiguous = false;
    const uint64_t size = archive.size;
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, TailSize + LocatorSize));
    const uint64_t tail = size - want;
    if (afterWalk && WindowAtEnd && WindowStart + WindowLength == size && WindowLength > 0) {
        // The walk's last read reached the end of the file: what it holds of the tail is moved
        // into place, and only the rest in front of it is read (nothing, for a small archive).
        if (WindowStart <= tail) {
            std::memmove(Window, Window + (tail - WindowStart), want);
            WindowLength = want;
        } else {
            const auto front = static_cast<uint32_t>(WindowStart - tail);
            std::memmove(Window + front, Window, WindowLength);
            const uint32_t got = ReadAt(archive, tail, Window, front);
            WindowLength = got == front ? want : got;
        }
    } else {
        WindowLength = ReadAt(archive, tail, Window, want);
    }
    WindowStart = tail;
    WindowAtEnd = true;
    if (WindowLength != want) {
        WindowLength = 0;  // a failed read, or a file cut short since it was opened
        return 0;
    }
    // Candidates: every end record signature in the last TailSize bytes whose fields up to the
    // comment length are in the file. The 20 bytes in front are there for a locator only.
    const uint32_t first = want > TailSize ? want - TailSize : 0;
    std::vector<uint64_t> found;  // consistent records, in ascending order
    std::vector<uint64_t> ends;   // where the comment of each ends, as its length says
    bool read = true;
    for (uint32_t from = first; from + EndFields <= want;) {
        const void* hit = std::memchr(Window + from, 'P', want - EndFields + 1 - from);
        if (hit == nullptr) break;
        const uint32_t at = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - Window);
        from = at + 1;
        const uint8_t* record = Window + at;
        const uint64_t pos = WindowStart + at;
        if (Get32(record) != EndRecord) continue;
        bool consistent;
        if (at >= LocatorSize && Get32(record - LocatorSize) == Zip64Locator) {
            // Past 65,535 entries or 4 GiB the record's own fields are placeholders: the zip64
            // end record stands for them, whatever they hold.
            consistent = Zip64Consistent(archive, pos - LocatorSize, read);
            if (!read) return 0;
        } else {
            consistent = Get16(record + 4) == 0 && Get16(record + 6) == 0 &&
                         uint64_t(Get32(record + 16)) + Get32(record + 12) == pos;
        }
        if (!consistent) continue;
        found.push_back(pos);
        // A record cut inside its comment length has no comment to hold anything.
        ends.push_back(pos + EndFixed + (at + EndFixed <= want ? Get16(record + EndFields) : 0));
    }
    if (found.empty()) return 0;
    // A consistent record inside the comment of another: a forged record in a comment, or one in
    // entry data whose comment covers the real directory. Either could be the archive's own.
    for (size_t k = 0; k < found.size(); ++k) {
        auto inside =
            std::lower_bound(found.begin() + static_cast<std::ptrdiff_t>(k + 1), found.end(), found[k] + EndFixed);
        if (inside != found.end() && *inside < ends[k]) {
            if (ambiguous != nullptr) *ambiguous = true;
            return 0;
        }
    }
    return found.back() + EndFields;
}

}  // namespace

uint64_t FindCommentFromEnd(DosFile& archive, bool* ambiguous) { return SearchFromEnd(archive, false, ambiguous); }

uint64_t FindCommentChecked(DosFile& archive, bool& disagree) {
    disagree = false;
    const uint64_t walked = FindComment(archive);
    bool ambiguous = false;
    const uint64_t searched = SearchFromEnd(archive, true, &ambiguous);
    if (ambiguous || (walked != 0 && searched != 0 && walked != searched)) {
        disagree = true;
        return 0;
    }
    return walked != 0 ? walked : searched;
}

const uint8_t* WindowBytes(uint64_t pos, uint32_t count) { return Held(pos, count); }
