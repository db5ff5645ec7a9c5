/*
 * Pads, cuts and trims strings by byte count, and rings the bell with a blocking pause.
 */
#include "console/Text.h"

#include <cmath>
#include <ctime>

#include "console/Console.h"

namespace {

// The delay Beep keeps, in milliseconds.
uint16_t BeepDelayMs(double duration) {
    // Truncated toward zero; the low 16 bits are the delay.
    long double product = static_cast<long double>(duration) * 100.0L;
    auto whole = static_cast<long long>(std::trunc(product));
    // Delays wrap at 65536 ms: a duration of 700.0 gives 70000, kept as 4464.
    return static_cast<uint16_t>(whole & 0xFFFF);
}

}  // namespace

std::string Replicate(uint8_t count, char ch) { return std::string(count, ch); }

std::string Spaces(uint8_t count) { return Replicate(count, ' '); }

std::string PadRight(const std::string& text, uint8_t width) {
    if (text.size() >= width) return text.substr(0, width);
    // The size is below width here, so the difference fits eight bits.
    return text + Spaces(static_cast<uint8_t>(width - text.size()));
}

std::string TrimRight(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return text.substr(0, end);
}

void Beep(uint16_t /*frequency*/, double duration) {
    Bell();
    FlushConsole();
    uint16_t ms = BeepDelayMs(duration);
    timespec delay{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted sleep leaves the remaining time in delay, so the loop resumes rather than
    // restarts.
    while (nanosleep(&delay, &delay) != 0) {
    }
}
