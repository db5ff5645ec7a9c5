// The keyboard layer over arbitrary terminal input: the decoder alone, and the keyboard and
// type-ahead buffer reading the same input in the same pieces. Every key delivered is a KeyCode
// (an ASCII character, or a known scan code), typed text (a code page 437 code that acts as no
// control), text code page 437 lacks, an Alt key's 8-bit mark beside text or alone, or a paste's
// mark, every read between a paste's marks marked as pasted and none of them a key sent as a
// sequence; the layer never waits without limit while a sequence is unfinished, never reads more
// bytes than the type-ahead buffer has room for, and after a timeout nothing is pending. A
// terminal's answer string arriving between two keys changes none of them.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "console/Keyboard.h"
#include "console/Keys.h"
#include "console/TypeAhead.h"
#include "terminal/KeyDecoder.h"

namespace {

// The scan codes the decoder may give: Alt and a letter or digit, F1-F10, the cursor block,
// Ctrl-Left and Ctrl-Right.
bool KnownScan(uint8_t scan) {
    for (const LetterRow& row : LetterRows)
        if (scan >= row.firstScan && scan < row.firstScan + static_cast<int>(row.letters.size())) return true;
    return (scan >= ScanF1 && scan <= ScanF10) || scan == ScanHome || scan == ScanUp || scan == ScanPgUp ||
           scan == ScanLeft || scan == ScanRight || (scan >= ScanEnd && scan <= ScanDel) || scan == ScanCtrlLeft ||
           scan == ScanCtrlRight || (scan >= ScanAlt1 && scan <= ScanAlt0);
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

// The keys the decoder's output stands for, checking it on the way.
std::vector<uint16_t> KeyCodes(const KeyReads& out) {
    std::vector<uint16_t> codes;
    bool inPaste = false;
    for (size_t i = 0; i < out.size(); ++i) {
        uint16_t c = out[i];
        if (c == PasteBegins || c == PasteEnds) {
            inPaste = c == PasteBegins;
            codes.push_back(c);
            continue;
        }
        // Between a paste's marks every read is marked Pasted, and no key comes as a sequence.
        FUZZ_CHECK(IsPasted(c) == inPaste);
        const uint16_t read = Unpasted(c);
        FUZZ_CHECK(!(inPaste && read == 0));
        // An Alt key's mark stands only beside its text, or alone.
        const uint16_t text = static_cast<uint16_t>(read & ~AltMarks);
        const bool altMark = (read & AltMarks) != 0;
        if (IsTypedText(text)) {
            FUZZ_CHECK(text <= (TypedText | 0xFF));
            uint8_t code = TypedCode(text);
            FUZZ_CHECK(code != 0 && !(code >= 7 && code <= 13) && code != 27);
        } else if (text == LackingText || altMark) {
            FUZZ_CHECK(text == LackingText || text == 0);
        } else if (inPaste) {
            FUZZ_CHECK(read < 0x80);  // a control byte or ASCII, marked
        } else if (c == 0) {
            FUZZ_CHECK(i + 1 < out.size());  // never a lone prefix
            uint16_t scan = out[++i];
            FUZZ_CHECK(scan <= 0xFF && KnownScan(static_cast<uint8_t>(scan)));
            c = ExtendedKeyCode(static_cast<uint8_t>(scan));
        } else {
            FUZZ_CHECK(c < 0x80);  // a byte of 128 or more is never a key of its own
        }
        codes.push_back(c);
    }
    return codes;
}

// Terminal answer strings, as they arrive unasked between keys.
const std::string Answers[] = {"\x1b]11;rgb:0000/0000/0000\x07", "\x1bP1$r0m\x1b\\", "\x1b_Gi=31;OK\x1b\\"};

void FeedAll(KeyDecoder& decoder, const std::string& bytes, KeyReads& out) {
    for (char byte : bytes) decoder.Feed(static_cast<uint8_t>(byte), out);
}

struct InputEnded {};

std::vector<Piece> Pieces;
size_t NextPiece = 0;
size_t PieceTaken = 0;    // bytes of the next piece already read: a read may take only part of it
bool TimePasses = false;  // the last piece was followed by a pause
KeyDecoder Mirror;        // a decoder fed exactly what the keyboard reads
KeyReads MirrorOut;

size_t Reader(unsigned char* buf, size_t size, int timeoutMs) {
    // Every key is at least one byte: a read that fits the buffer's room cannot overflow it.
    FUZZ_CHECK(size >= 1 && size <= static_cast<size_t>(KeySlots - 1 - KeysWaiting()));
    if (timeoutMs == 0) return 0;                      // nothing has arrived before anyone waits for it
    if (timeoutMs < 0) FUZZ_CHECK(!Mirror.Waiting());  // an unfinished sequence waits only briefly
    if (timeoutMs > 0 && (TimePasses || NextPiece == Pieces.size())) {
        TimePasses = false;
        Mirror.Elapsed(timeoutMs, MirrorOut);
        FUZZ_CHECK(!Mirror.Waiting());
        return 0;
    }
    TimePasses = false;
    if (NextPiece == Pieces.size()) throw InputEnded{};
    const Piece& piece = Pieces[NextPiece];
    size_t n = std::min(size, piece.bytes.size() - PieceTaken);
    for (size_t i = 0; i < n; ++i) {
        buf[i] = static_cast<unsigned char>(piece.bytes[PieceTaken + i]);
        Mirror.Feed(buf[i], MirrorOut);
    }
    PieceTaken += n;
    if (PieceTaken == piece.bytes.size()) {
        ++NextPiece;
        PieceTaken = 0;
        TimePasses = piece.pause;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pieces = Split(data, size);

    // The decoder alone, with a timeout wherever the input pauses; and a second one fed the same
    // with an answer string wherever the first waits for nothing.
    KeyDecoder decoder;
    KeyDecoder answered;
    KeyReads out;
    KeyReads answeredOut;
    size_t answers = 0;
    for (const Piece& piece : Pieces) {
        for (char byte : piece.bytes) {
            decoder.Feed(static_cast<uint8_t>(byte), out);
            FUZZ_CHECK(decoder.pending.size() <= 64);  // an endless sequence is not kept
        }
        FeedAll(answered, piece.bytes, answeredOut);
        if (piece.pause) {
            decoder.Elapsed(EscDelayMs, out);
            FUZZ_CHECK(!decoder.Waiting());
            answered.Elapsed(EscDelayMs, answeredOut);
        }
        if (!decoder.Waiting()) FeedAll(answered, Answers[answers++ % std::size(Answers)], answeredOut);
    }
    decoder.Elapsed(EscDelayMs, out);
    FUZZ_CHECK(!decoder.Waiting());
    answered.Elapsed(EscDelayMs, answeredOut);
    FUZZ_CHECK(answeredOut == out);
    KeyCodes(out);

    // The keyboard and the type-ahead buffer deliver what a decoder fed the same way gives.
    NextPiece = 0;
    PieceTaken = 0;
    TimePasses = false;
    Mirror = KeyDecoder{};
    MirrorOut.clear();
    UseInputReader(Reader);
    InitKeyboard();
    std::vector<uint16_t> delivered;
    try {
        for (;;) {
            uint16_t key = GetKey();
            FUZZ_CHECK(key != 0);
            delivered.push_back(key);
        }
    } catch (const InputEnded&) {
    }
    UseInputReader(nullptr);
    // Ctrl-L is taken by the keyboard itself (it redraws the screen) and never delivered.
    std::vector<uint16_t> expected = KeyCodes(MirrorOut);
    expected.erase(std::remove(expected.begin(), expected.end(), uint16_t{KeyCtrlL}), expected.end());
    FUZZ_CHECK(delivered == expected);
    return 0;
}
