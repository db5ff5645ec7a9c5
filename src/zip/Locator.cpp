#include "zip/Locator.h"

#include <algorithm>

namespace {

constexpr uint32_t LocalHeader = 0x04034B50;    // 50 4B 03 04
constexpr uint32_t CentralHeader = 0x02014B50;  // 50 4B 01 02
constexpr uint32_t EndRecord = 0x06054B50;      // 50 4B 05 06

constexpr uint32_t LocalFixed = 30;    // fixed part of a local header; its last field ends here
constexpr uint32_t CentralFixed = 46;  // fixed part of a central header
constexpr uint32_t CentralFields = 34; // the central header's length fields end here

uint8_t Window[WindowSize];  // bytes of the archive from WindowStart on
uint32_t WindowStart = 0;
uint32_t WindowLength = 0;   // how many the last read got
bool WindowAtEnd = false;    // that read came short: the file ends where the window does

uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

// Up to want bytes at pos in the window: reads a new window from pos when the one held stops
// short of them and the file goes on. Returns how many it holds, fewer only where the file ends
// (or a read failed).
uint32_t Fetch(DosFile& archive, uint32_t pos, uint32_t want) {
    uint64_t end = uint64_t(WindowStart) + WindowLength;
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

uint32_t FindComment(DosFile& archive) {
    WindowStart = WindowLength = 0;
    WindowAtEnd = false;
    uint32_t pos = 0;
    for (;;) {
        // The signature and every length field the step needs, or what the file has of them.
        uint32_t got = Fetch(archive, pos, CentralFixed);
        if (got < 4) return 0;
        const unsigned char* header = Window + (pos - WindowStart);
        uint32_t signature = Get32(header);
        uint32_t next;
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
        // Sizes wrap at 32 bits; a step that does not move forward would walk for ever.
        if (next <= pos) return 0;
        pos = next;
    }
}

const uint8_t* WindowBytes(uint32_t pos, uint32_t count) {
    if (pos < WindowStart || uint64_t(pos) + count > uint64_t(WindowStart) + WindowLength) return nullptr;
    return Window + (pos - WindowStart);
}
