// The key decoder: terminal input bytes and the time that passed between them in, the PC
// keyboard's keys out. It does no I/O and reads no clock, so every sequence and every timing can
// be tested directly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What the decoder gives, in order: the values the keyboard's plain read hands out one by one.
// Each is a character (1-255), a 0 followed by a scan code, or typed text (see PcKeys.h).
using KeyReads = std::u16string;

// How long a lone Esc waits for a following byte before it counts as the Esc key.
constexpr int EscDelayMs = 40;

// The most bytes of a terminal string dropped after its introducer: no terminal's answer is
// longer, and one that never ends must not swallow all that is typed after it.
constexpr size_t MaxStringBytes = 4096;

struct KeyDecoder {
    uint8_t eraseChar = 127;  // the terminal's erase character (termios VERASE): the Backspace key
    std::string pending;      // bytes of an unfinished escape or UTF-8 sequence; of a terminal string
                              // being dropped, its introducer and an ESC that may begin its end
    bool inString = false;    // pending is a terminal string (OSC, DCS, APC, PM, SOS): dropped whole
    size_t stringBytes = 0;   // the bytes of that string dropped so far, after its introducer
    int waitedMs = 0;         // time passed since the last byte while pending was not empty
    bool inPaste = false;     // between the marks of a bracketed paste: what comes is marked Pasted

    // Feeds one byte; appends the keys it completes to out: control bytes and escape sequences
    // as the PC keyboard gave them (a character, or a 0 followed by a scan code), a decoded
    // UTF-8 character as typed text (LackingText when code page 437 lacks it), the marks of a
    // bracketed paste, and the 8-bit forms of Alt-S, Alt-D and Alt-P with their marks (PcKeys.h).
    // A terminal string (a terminal's answer: ESC ], ESC P, ESC _, ESC ^ or ESC X and more bytes
    // within the delay) gives nothing: it is dropped up to BEL or ESC \, or up to MaxStringBytes
    // after its introducer.
    void Feed(uint8_t byte, KeyReads& out);
    // Tells the decoder that ms milliseconds passed without a byte. Once EscDelayMs have passed
    // since the last byte, the unfinished sequence is resolved: a lone Esc becomes the Esc key,
    // ESC and a letter that could have started a sequence or a string (ESC O, ESC P, ESC X) becomes
    // that Alt key, a lone byte F3, E4 or F0 its Alt key's mark, anything else unfinished, a
    // terminal string too, is dropped.
    void Elapsed(int ms, KeyReads& out);
    // True while an unfinished sequence waits for more bytes or for the delay to pass.
    bool Waiting() const { return !pending.empty(); }
    // How long a reader may wait for the next byte before telling Elapsed: what is left of the
    // delay while a sequence is unfinished, else -1 (no limit).
    int WaitMs() const { return Waiting() ? EscDelayMs - waitedMs : -1; }

private:
    void FeedByte(uint8_t byte, KeyReads& out);
    // Marks the reads from out[from] on that a paste brought (PcKeys.h: Pasted), dropping the keys
    // it brought as sequences, and follows the paste's marks.
    void MarkPaste(size_t from, KeyReads& out);
};
