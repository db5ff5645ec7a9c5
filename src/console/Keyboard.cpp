#include "console/Keyboard.h"

#include <string>

#include "console/KeyDecoder.h"
#include "console/Terminal.h"

namespace {

InputReader Reader = ReadTerminalInput;
bool Scripted = false;
KeyDecoder Decoder;
std::string Keys;  // decoded keys waiting to be read, as the PC keyboard gave them
size_t KeysRead = 0;

void Take(int timeoutMs) {
    unsigned char buf[256];
    size_t got = Reader(buf, sizeof buf, timeoutMs);
    if (got == 0 && timeoutMs != 0) {
        Decoder.Timeout(Keys);
        return;
    }
    for (size_t i = 0; i < got; ++i) Decoder.Feed(buf[i], Keys);
}

bool Waiting() { return KeysRead < Keys.size(); }

}  // namespace

void UseInputReader(InputReader reader) {
    Scripted = reader != nullptr;
    Reader = reader ? reader : ReadTerminalInput;
}

void StartKeyboard() {
    Decoder = KeyDecoder{};
    Decoder.eraseChar = Scripted ? 127 : TerminalEraseChar();
    Keys.clear();
    KeysRead = 0;
}

bool UsingScriptedKeys() { return Scripted; }

bool KeyPressed() {
    if (!Waiting()) Take(0);
    return Waiting();
}

void WaitForKeyboard() {
    if (Waiting()) return;
    Take(Decoder.Waiting() ? EscDelayMs : -1);
}

uint8_t ReadKey() {
    while (!KeyPressed()) WaitForKeyboard();
    auto key = static_cast<uint8_t>(Keys[KeysRead++]);
    if (KeysRead == Keys.size()) {
        Keys.clear();
        KeysRead = 0;
    }
    return key;
}
