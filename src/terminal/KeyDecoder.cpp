#include "terminal/KeyDecoder.h"

#include <optional>
#include <string_view>

#include "terminal/Cp437.h"
#include "terminal/PcKeys.h"

namespace {

constexpr char Esc = '\x1b';  // the byte that starts an escape sequence (and is the Esc key alone)
constexpr char Bel = '\x07';  // ends a terminal string, as ESC \ does

// No key sends a sequence this long; one that gets here is swallowed up to its final byte.
constexpr size_t MaxSequence = 32;

struct Sequence {
    std::string_view bytes;
    uint8_t scan;
};

// What the terminals send for each key without modifiers. Modified forms are not listed: xterm's
// ESC [ 1 ; 5 D and ESC [ 3 ; 2 ~, old xterm's ESC [ 5 D and ESC O 2 P, rxvt's ESC [ 7 ^ and
// ESC [ 3 $ are looked up by their plain form (see Unmodified below). st outside keypad transmit
// mode sends some keys with Shift or Ctrl as sequences of their own: those are listed.
constexpr Sequence Sequences[] = {
    {"\x1b[A", ScanUp},         // xterm, VTE, Alacritty, kitty, Windows Terminal, tmux, Linux console, rxvt
    {"\x1b[B", ScanDown},       // the same, normal cursor mode
    {"\x1b[C", ScanRight},      // the same
    {"\x1b[D", ScanLeft},       // the same
    {"\x1bOA", ScanUp},         // the same terminals in application cursor mode
    {"\x1bOB", ScanDown},       // the same
    {"\x1bOC", ScanRight},      // the same
    {"\x1bOD", ScanLeft},       // the same
    {"\x1b[a", ScanUp},         // rxvt: Shift-Up
    {"\x1b[b", ScanDown},       // rxvt: Shift-Down
    {"\x1b[c", ScanRight},      // rxvt: Shift-Right
    {"\x1b[d", ScanLeft},       // rxvt: Shift-Left
    {"\x1bOa", ScanUp},         // rxvt: Ctrl-Up
    {"\x1bOb", ScanDown},       // rxvt: Ctrl-Down
    {"\x1bOc", ScanCtrlRight},  // rxvt: Ctrl-Right
    {"\x1bOd", ScanCtrlLeft},   // rxvt: Ctrl-Left
    {"\x1b[H", ScanHome},       // xterm and compatibles, normal cursor mode
    {"\x1bOH", ScanHome},       // xterm and compatibles, application cursor mode
    {"\x1b[1~", ScanHome},      // tmux, screen, Linux console, PuTTY
    {"\x1b[7~", ScanHome},      // rxvt
    {"\x1b[F", ScanEnd},        // xterm and compatibles, normal cursor mode
    {"\x1bOF", ScanEnd},        // xterm and compatibles, application cursor mode
    {"\x1b[4~", ScanEnd},       // tmux, screen, Linux console, PuTTY
    {"\x1b[8~", ScanEnd},       // rxvt
    {"\x1b[2~", ScanIns},       // all of them
    {"\x1b[3~", ScanDel},       // all of them
    {"\x1b[4h", ScanIns},       // st outside keypad transmit mode
    {"\x1b[P", ScanDel},        // st outside keypad transmit mode (the Linux console's Pause key too)
    {"\x1b[L", ScanIns},        // st: Ctrl-Insert
    {"\x1b[M", ScanDel},        // st: Ctrl-Delete (an X10 mouse report starts so; nothing here asks for one)
    {"\x1b[2K", ScanDel},       // st: Shift-Delete
    {"\x1b[2J", ScanHome},      // st: Shift-Home
    {"\x1b[K", ScanEnd},        // st: Shift-End
    {"\x1b[J", ScanEnd},        // st: Ctrl-End
    {"\x1b[5~", ScanPgUp},      // all of them
    {"\x1b[6~", ScanPgDn},      // all of them
    {"\x1bOP", ScanF1},         // xterm and compatibles, tmux, screen
    {"\x1bOQ", ScanF2},         // the same
    {"\x1bOR", ScanF3},         // the same
    {"\x1bOS", ScanF4},         // the same
    {"\x1b[11~", ScanF1},       // rxvt, PuTTY
    {"\x1b[12~", ScanF2},       // the same
    {"\x1b[13~", ScanF3},       // the same
    {"\x1b[14~", ScanF4},       // the same
    {"\x1b[[A", ScanF1},        // Linux console
    {"\x1b[[B", ScanF2},        // Linux console
    {"\x1b[[C", ScanF3},        // Linux console
    {"\x1b[[D", ScanF4},        // Linux console
    {"\x1b[[E", ScanF5},        // Linux console
    {"\x1b[15~", ScanF5},       // xterm and compatibles, tmux, screen, rxvt
    {"\x1b[17~", ScanF6},       // all of them, Linux console too
    {"\x1b[18~", ScanF7},       // the same
    {"\x1b[19~", ScanF8},       // the same
    {"\x1b[20~", ScanF9},       // the same
    {"\x1b[21~", ScanF10},      // the same
};

int Find(std::string_view seq) {
    for (const Sequence& s : Sequences)
        if (s.bytes == seq) return s.scan;
    return 0;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// An xterm modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8.
std::optional<int> ModifierValue(std::string_view text) {
    if (!AllDigits(text) || text.size() > 2) return std::nullopt;
    int value = 0;
    for (char digit : text) value = value * 10 + (digit - '0');
    if (value < 1 || value > 16) return std::nullopt;
    return value;
}

struct Modified {
    std::string plain;  // the sequence the key sends without modifiers
    int modifier;
};

// Splits a modified key's sequence into its plain form and the modifier parameter.
std::optional<Modified> Unmodified(std::string_view seq) {
    char intro = seq[1];
    char last = seq.back();
    std::string_view body = seq.substr(2, seq.size() - 3);
    // rxvt marks a ~ key with Ctrl by '^', with Shift by '$', with both by '@'.
    if (intro == '[' && AllDigits(body) && (last == '^' || last == '$' || last == '@'))
        return Modified{"\x1b[" + std::string(body) + "~", last == '^' ? 5 : last == '$' ? 2 : 6};
    size_t semicolon = body.find(';');
    std::string_view first = body.substr(0, semicolon);
    std::string_view param = semicolon == std::string_view::npos ? body : body.substr(semicolon + 1);
    auto modifier = ModifierValue(param);
    if (!modifier) return std::nullopt;
    if (last == '~') {
        // xterm: ESC [ 3 ; 5 ~
        if (intro != '[' || semicolon == std::string_view::npos || !AllDigits(first)) return std::nullopt;
        return Modified{"\x1b[" + std::string(first) + "~", *modifier};
    }
    // xterm: ESC [ 1 ; 5 D; old xterm: ESC [ 5 D and ESC O 5 D. The letter alone names the key,
    // as ESC O and the letter do in application cursor mode.
    if (semicolon != std::string_view::npos && (intro != '[' || (first != "1" && !first.empty()))) return std::nullopt;
    return Modified{std::string("\x1bO") + last, *modifier};
}

// The key a complete escape sequence stands for, or 0 when it is none of the keys.
int Lookup(std::string_view seq) {
    if (int scan = Find(seq)) return scan;
    auto modified = Unmodified(seq);
    if (!modified) return 0;
    int scan = Find(modified->plain);
    // Ctrl turns Left and Right into the word keys; every other modifier gives the plain key
    // (so rxvt's Ctrl-Home, ESC [ 7 ^, is plain Home: the editor has no use for Ctrl-Home).
    bool ctrl = ((modified->modifier - 1) & 4) != 0;
    if (ctrl && scan == ScanLeft) return ScanCtrlLeft;
    if (ctrl && scan == ScanRight) return ScanCtrlRight;
    return scan;
}

// The PC's Alt scan code of a letter or digit, or 0.
int AltScan(uint8_t byte) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 'a' + 'A');
    for (const LetterRow& row : LetterRows) {
        size_t at = row.letters.find(static_cast<char>(byte));
        if (at != std::string_view::npos) return row.firstScan + static_cast<int>(at);
    }
    if (byte >= '1' && byte <= '9') return ScanAlt1 + (byte - '1');
    if (byte == '0') return ScanAlt0;
    return 0;
}

void Extended(KeyReads& out, int scan) {
    out += u'\0';
    out += static_cast<char16_t>(scan);
}

bool IsParameter(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediate(uint8_t byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsFinal(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// Keeps a byte of a sequence; past MaxSequence the bytes are only counted out, not kept.
void Append(std::string& seq, uint8_t byte) {
    if (seq.size() < MaxSequence) seq += static_cast<char>(byte);
}

// The marks of bracketed paste around pasted text.
constexpr std::string_view PasteStart = "\x1b[200~", PasteEnd = "\x1b[201~";

void Finish(std::string& seq, uint8_t last, KeyReads& out) {
    if (seq.size() < MaxSequence) {
        seq += static_cast<char>(last);
        if (seq == PasteStart)
            out += static_cast<char16_t>(PasteBegins);
        else if (seq == PasteEnd)
            out += static_cast<char16_t>(PasteEnds);
        else if (int scan = Lookup(seq))
            Extended(out, scan);
    }
    seq.clear();
}

// The Feed* functions take the next byte of an unfinished sequence. They return true when the
// byte does not belong to it: the sequence is then resolved and the byte starts anew.

bool FeedSs3(std::string& seq, uint8_t byte, KeyReads& out) {
    if (IsParameter(byte)) {
        Append(seq, byte);
    } else if (IsFinal(byte)) {
        Finish(seq, byte, out);
    } else {
        if (seq.size() == 2) Extended(out, ScanAltO);  // ESC O was Alt-O after all
        seq.clear();
        return true;
    }
    return false;
}

bool FeedCsi(std::string& seq, uint8_t byte, KeyReads& out) {
    if (seq.size() == 2 && byte == '[') {  // the Linux console's F1-F5: ESC [ [ and a letter
        seq += '[';
        return false;
    }
    if (seq.size() == 3 && seq[2] == '[') {
        if (!IsFinal(byte)) {
            seq.clear();
            return true;
        }
        Finish(seq, byte, out);
        return false;
    }
    bool afterDigit = seq.back() >= '0' && seq.back() <= '9';
    if (IsFinal(byte) || (byte == '$' && afterDigit)) {  // rxvt ends Shift keys with '$'
        Finish(seq, byte, out);
    } else if (IsParameter(byte) || IsIntermediate(byte)) {
        Append(seq, byte);
    } else {
        seq.clear();  // not a sequence: dropped, and the byte is a key of its own
        return true;
    }
    return false;
}

// What follows ESC to start a terminal string: OSC, DCS, APC, PM, SOS. The same pairs are
// Alt-], Alt-Shift-P, Alt-_, Alt-^ and Alt-Shift-X.
bool StartsString(uint8_t byte) { return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X'; }

bool FeedEscape(std::string& seq, uint8_t byte, KeyReads& out) {
    if (seq.size() > 1) return seq[1] == 'O' ? FeedSs3(seq, byte, out) : FeedCsi(seq, byte, out);
    // A sequence, a string, or Alt and that key: the next byte, or the delay, tells.
    if (byte == '[' || byte == 'O' || StartsString(byte)) {
        seq += static_cast<char>(byte);
        return false;
    }
    seq.clear();
    if (int scan = AltScan(byte)) {
        Extended(out, scan);
        return false;
    }
    if (byte >= 0x20 && byte < 0x7F) return false;  // Alt and a key the PC gives no Alt code
    out += CharEsc;                                 // ESC then a control or non-ASCII byte: the Esc key, then that key
    return true;
}

// A byte of a terminal string being dropped. An ESC in it ends it: ESC \ is its terminator, and an
// ESC before any other byte begins a sequence of its own, as terminals have it.
bool FeedString(KeyDecoder& decoder, uint8_t byte) {
    if (byte == Esc) {
        decoder.pending += Esc;
        return false;
    }
    if (byte != Bel && decoder.stringBytes < MaxStringBytes) {
        ++decoder.stringBytes;
        return false;
    }
    decoder.pending.clear();
    decoder.inString = false;
    return byte != Bel;  // past the limit, the byte is read anew
}

// The 8-bit forms of the Alt keys draw mode acts on: the character Alt and the letter give as
// Latin-1 (the lower and the upper case) and its mark.
struct AltForm {
    char32_t lower, upper;
    uint16_t mark;
};
constexpr AltForm AltForms[] = {
    {U'\u00F3', U'\u00D3', AltMarkS}, {U'\u00E4', U'\u00C4', AltMarkD}, {U'\u00F0', U'\u00D0', AltMarkP}};

uint16_t AltMarkOf(char32_t ch) {
    for (const AltForm& form : AltForms)
        if (ch == form.lower || ch == form.upper) return form.mark;
    return 0;
}

// A lone byte that begins no UTF-8 character after all (what follows it is none of its, or nothing
// follows): the Alt key's mark when it is one's 8-bit form, as a terminal without UTF-8 sends it.
void EndUnfinishedUtf8(std::string& seq, KeyReads& out) {
    if (seq.size() == 1)
        if (uint16_t mark = AltMarkOf(static_cast<uint8_t>(seq[0]))) out += static_cast<char16_t>(mark);
    seq.clear();
}

bool FeedUtf8(std::string& seq, uint8_t byte, KeyReads& out) {
    if (!Utf8Continues(seq, byte)) {
        EndUnfinishedUtf8(seq, out);  // malformed: dropped, and the byte starts anew
        return true;
    }
    seq += static_cast<char>(byte);
    if (seq.size() < Utf8Length(static_cast<uint8_t>(seq[0]))) return false;
    const char32_t ch = Utf8Value(seq);
    const int code = TextToCp437(ch);
    seq.clear();
    // Text, never a key; a character code page 437 lacks, or one that would act as a control,
    // cannot be typed, and is told apart so that the editor can say so.
    const uint16_t text = code > 0 ? AsTypedText(static_cast<uint8_t>(code)) : LackingText;
    out += static_cast<char16_t>(text | AltMarkOf(ch));
    return false;
}

// A byte with nothing pending: a key of its own, or the start of a sequence.
void Begin(KeyDecoder& decoder, uint8_t byte, KeyReads& out) {
    if (byte == Esc) {
        decoder.pending = Esc;
    } else if (byte >= 0x80) {
        if (Utf8Length(byte) > 1) decoder.pending = static_cast<char>(byte);
    } else if (byte == 0) {
        // Ctrl-Space: dropped, as a PC never reads a lone 0 that is not an extended key's prefix.
    } else if (byte == decoder.eraseChar) {
        out += CharBackspace;
    } else if (byte == '\b') {
        out += CharCtrlBackspace;  // ^H that is not the erase character
    } else {
        out += static_cast<char16_t>(byte);
    }
}

}  // namespace

void KeyDecoder::MarkPaste(size_t from, KeyReads& out) {
    size_t kept = from;
    for (size_t at = from; at < out.size(); ++at) {
        const char16_t read = out[at];
        if (read == 0) {  // an extended key: the 0 and its scan code
            ++at;
            if (!inPaste) {
                out[kept++] = read;
                out[kept++] = out[at];
            }
            continue;
        }
        if (read == PasteBegins) inPaste = true;
        if (read == PasteEnds) inPaste = false;
        const bool mark = inPaste && read != PasteBegins;
        out[kept++] = mark ? static_cast<char16_t>(read | Pasted) : read;
    }
    out.resize(kept);
}

void KeyDecoder::Feed(uint8_t byte, KeyReads& out) {
    const size_t from = out.size();
    FeedByte(byte, out);
    MarkPaste(from, out);
}

void KeyDecoder::FeedByte(uint8_t byte, KeyReads& out) {
    waitedMs = 0;
    if (pending.empty()) {
        Begin(*this, byte, out);
        return;
    }
    if (!inString && pending.size() == 2 && pending[0] == Esc && StartsString(static_cast<uint8_t>(pending[1]))) {
        // A byte within the delay: a terminal string, not an Alt key.
        inString = true;
        stringBytes = 0;
    }
    if (inString && pending.size() == 3) {  // after an ESC in the string
        pending.clear();
        inString = false;
        if (byte == '\\') return;  // the string's terminator
        pending = Esc;
    }
    bool again = inString            ? FeedString(*this, byte)
                 : pending[0] == Esc ? FeedEscape(pending, byte, out)
                                     : FeedUtf8(pending, byte, out);
    if (again) Begin(*this, byte, out);
}

void KeyDecoder::Elapsed(int ms, KeyReads& out) {
    if (pending.empty() || ms <= 0) return;
    if (ms < EscDelayMs - waitedMs) {
        waitedMs += ms;
        return;
    }
    waitedMs = 0;
    const size_t from = out.size();
    if (pending == "\x1b") out += CharEsc;
    if (!inString && pending[0] != Esc) EndUnfinishedUtf8(pending, out);
    // ESC O, ESC P, ESC X alone are Alt keys. ESC [ alone, ESC and a string's introducer the PC
    // gives no Alt code, a terminal string and any other unfinished sequence are dropped.
    if (!inString && pending.size() == 2 && pending[0] == Esc && pending[1] != '[') {
        if (int scan = AltScan(static_cast<uint8_t>(pending[1]))) Extended(out, scan);
    }
    pending.clear();
    inString = false;
    MarkPaste(from, out);
}
