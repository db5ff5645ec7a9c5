// The keyboard layer over arbitrary terminal input: the decoder alone, and the keyboard and
// type-ahead buffer reading the same input in the same pieces. Every key delivered is a KeyCode
// (a character, or a known scan code), the layer never waits without limit while a sequence is
// unfinished, and after a timeout nothing is pending.
#include <cstddef>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "console/KeyDecoder.h"
#include "console/Keyboard.h"
#include "console/TypeAhead.h"

namespace {

// The scan codes the decoder may give: Alt and a letter or digit, F1-F10, the cursor block,
// Ctrl-Left and Ctrl-Right.
bool KnownScan(uint8_t scan) {
    return (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50) ||
           (scan >= 59 && scan <= 68) || scan == 71 || scan == 72 || scan == 73 || scan == 75 || scan == 77 ||
           (scan >= 79 && scan <= 83) || scan == 115 || scan == 116 || (scan >= 120 && scan <= 129);
}

// The input comes in pieces: a control byte (low 6 bits: how many bytes follow; bit 6: time
// passes after them), then the bytes, as the terminal would deliver them to one read.
struct Piece {
    std::string bytes;
    bool pause;
};

std::vector<Piece> Split(const uint8_t* data, size_t size) {
    std::vector<Piece> pieces;
    size_t at = 0;
    while (at < size) {
        uint8_t control = data[at++];
        size_t length = std::min<size_t>(control & 0x3F, size - at);
        bool pause = (control & 0x40) != 0;
        // A read that waits without limit never comes back empty: an empty piece is only a pause.
        if (length == 0) {
            if (pause && !pieces.empty()) pieces.back().pause = true;
            continue;
        }
        pieces.push_back({std::string(reinterpret_cast<const char*>(data + at), length), pause});
        at += length;
    }
    return pieces;
}

// The KeyCodes the keyboard's output stands for, checking it on the way.
std::vector<uint8_t> KeyCodes(const std::string& out) {
    std::vector<uint8_t> codes;
    for (size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<uint8_t>(out[i]);
        if (c == 0) {
            FUZZ_CHECK(i + 1 < out.size());  // never a lone prefix
            auto scan = static_cast<uint8_t>(out[++i]);
            FUZZ_CHECK(KnownScan(scan));
            c = scan < 128 ? static_cast<uint8_t>(128 + scan) : scan;
        }
        codes.push_back(c);
    }
    return codes;
}

struct InputEnded {};

std::vector<Piece> Pieces;
size_t NextPiece = 0;
bool TimePasses = false;  // the last piece was followed by a pause
KeyDecoder Mirror;        // a decoder fed exactly what the keyboard reads
std::string MirrorOut;

size_t Reader(unsigned char* buf, size_t size, int timeoutMs) {
    if (timeoutMs == 0) return 0;  // nothing has arrived before anyone waits for it
    if (timeoutMs < 0) FUZZ_CHECK(!Mirror.Waiting());  // an unfinished sequence waits only briefly
    if (timeoutMs > 0 && (TimePasses || NextPiece == Pieces.size())) {
        TimePasses = false;
        Mirror.Timeout(MirrorOut);
        FUZZ_CHECK(!Mirror.Waiting());
        return 0;
    }
    TimePasses = false;
    if (NextPiece == Pieces.size()) throw InputEnded{};
    const Piece& piece = Pieces[NextPiece++];
    FUZZ_CHECK(piece.bytes.size() <= size);
    for (size_t i = 0; i < piece.bytes.size(); ++i) {
        buf[i] = static_cast<unsigned char>(piece.bytes[i]);
        Mirror.Feed(buf[i], MirrorOut);
    }
    TimePasses = piece.pause;
    return piece.bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pieces = Split(data, size);

    // The decoder alone, with a timeout wherever the input pauses.
    KeyDecoder decoder;
    std::string out;
    for (const Piece& piece : Pieces) {
        for (char byte : piece.bytes) {
            decoder.Feed(static_cast<uint8_t>(byte), out);
            FUZZ_CHECK(decoder.pending.size() <= 64);  // an endless sequence is not kept
        }
        if (piece.pause) {
            decoder.Timeout(out);
            FUZZ_CHECK(!decoder.Waiting());
        }
    }
    decoder.Timeout(out);
    FUZZ_CHECK(!decoder.Waiting());
    KeyCodes(out);

    // The keyboard and the type-ahead buffer deliver what a decoder fed the same way gives.
    NextPiece = 0;
    TimePasses = false;
    Mirror = KeyDecoder{};
    MirrorOut.clear();
    UseInputReader(Reader);
    InitKeyboard();
    std::vector<uint8_t> delivered;
    try {
        for (;;) {
            uint8_t key = GetKey();
            FUZZ_CHECK(key != 0);
            delivered.push_back(key);
        }
    } catch (const InputEnded&) {
    }
    UseInputReader(nullptr);
    FUZZ_CHECK(delivered == KeyCodes(MirrorOut));
    return 0;
}
