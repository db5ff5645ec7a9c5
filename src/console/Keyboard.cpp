#include "console/Keyboard.h"

#include <algorithm>

#include "console/Keys.h"
#include "console/Session.h"
#include "terminal/KeyDecoder.h"
#include "terminal/Terminal.h"

namespace {

InputReader Reader = ReadTerminalKeys;
bool Scripted = false;
KeyDecoder Decoder;
KeyReads Keys;  // decoded keys waiting to be read
size_t KeysRead = 0;

// Ctrl-L redraws the whole screen, as in every full-screen program, wherever a key is awaited (the
// editor, draw mode, the table, the exit question); it is no key of theirs and changes nothing
// else. The decoder hands extended keys as a 0 and a scan code, which are passed over.
void TakeRepaints(size_t from) {
    for (size_t i = from; i < Keys.size();) {
        if (Keys[i] == 0) {
            i += 2;
        } else if (Keys[i] == KeyCtrlL) {
            Keys.erase(i, 1);
            RequestRepaint();
        } else {
            ++i;
        }
    }
}

// Reads at most room bytes and decodes them. Only a read that was given time and brought nothing
// tells the decoder that the time passed: with no room nothing is read, and an unfinished
// sequence keeps waiting.
void Take(int timeoutMs, size_t room) {
    if (room == 0) return;
    unsigned char buf[256];
    size_t got = Reader(buf, std::min(sizeof buf, room), timeoutMs);
    if (got == 0) {
        if (timeoutMs > 0) Decoder.Elapsed(timeoutMs, Keys);
        return;
    }
    size_t from = Keys.size();
    for (size_t i = 0; i < got; ++i) Decoder.Feed(buf[i], Keys);
    TakeRepaints(from);
}

bool Waiting() { return KeysRead < Keys.size(); }

}  // namespace

void UseInputReader(InputReader reader) {
    Scripted = reader != nullptr;
    Reader = reader ? reader : ReadTerminalKeys;
}

void StartKeyboard() {
    Decoder = KeyDecoder{};
    Decoder.eraseChar = Scripted ? 127 : TerminalEraseChar();
    Keys.clear();
    KeysRead = 0;
}

bool UsingScriptedKeys() { return Scripted; }

bool KeyPressed(size_t room) {
    if (!Waiting()) Take(0, room);
    return Waiting();
}

void WaitForKeyboard(size_t room) {
    if (Waiting()) return;
    Take(Decoder.WaitMs(), room);
}

uint16_t ReadKey() {
    // One byte at a time from the terminal: a reader that bypasses the type-ahead buffer (the
    // exit question) leaves what follows its key in the terminal's queue, not in a queue here.
    while (!KeyPressed(1)) WaitForKeyboard(1);
    uint16_t key = Keys[KeysRead++];
    if (KeysRead == Keys.size()) {
        Keys.clear();
        KeysRead = 0;
    }
    return key;
}
