#include "zip/Locator.h"

namespace {

constexpr uint32_t LocalHeader = 0x04034B50;    // 50 4B 03 04
constexpr uint32_t CentralHeader = 0x02014B50;  // 50 4B 01 02
constexpr uint32_t EndRecord = 0x06054B50;      // 50 4B 05 06

constexpr uint32_t LocalFixed = 30;    // fixed part of a local header; its last field ends here
constexpr uint32_t CentralFixed = 46;  // fixed part of a central header
constexpr uint32_t CentralFields = 34; // the central header's length fields end here

uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

}  // namespace

uint32_t FindComment(DosFile& archive) {
    uint32_t pos = 0;
    unsigned char header[CentralFixed];
    for (;;) {
        // One read takes the signature and every length field the step needs.
        SeekFile(archive, pos);
        if (IOResult() != 0) return 0;
        uint32_t got = ReadFile(archive, header, sizeof header);
        if (got < 4) return 0;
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
