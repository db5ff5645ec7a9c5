#include "console/TypeAhead.h"

#include "console/Console.h"
#include "console/Keyboard.h"
#include "console/Keys.h"

namespace {

uint16_t KeyBuffer[KeySlots + 1];  // slots 1 to 255
int KeyHead = 1;                   // the slot of the next key to hand out
int KeyTail = 1;                   // the slot the next key is stored in; empty when equal to KeyHead

int SlotAfter(int slot) { return slot == KeySlots ? 1 : slot + 1; }

// How many more keys fit: one slot always stays empty.
size_t Room() { return static_cast<size_t>(KeySlots - 1 - KeysWaiting()); }

}  // namespace

void InitKeyboard() {
    KeyHead = 1;
    KeyTail = 1;
    StartKeyboard();
}

bool PollKeyboard() {
    // Bounded by the room left, so that a paste stays in the terminal's queue instead of being
    // dropped here; a full buffer still beeps when the decoder makes more keys than bytes.
    while (KeyPressed(Room())) {
        uint16_t c = ReadKey();
        // After a 0 the decoder gives a scan code, never 0 itself: c is a KeyCode or typed text.
        if (c == 0) c = ExtendedKeyCode(static_cast<uint8_t>(ReadKey()));
        int next = SlotAfter(KeyTail);
        if (next == KeyHead) {
            Beep(1200, 0.1);
            continue;
        }
        KeyBuffer[KeyTail] = c;
        KeyTail = next;
    }
    return KeyHead != KeyTail;
}

uint16_t GetKey() {
    while (!PollKeyboard()) WaitForKeyboard(Room());
    uint16_t c = KeyBuffer[KeyHead];
    KeyHead = SlotAfter(KeyHead);
    return c;
}

int KeysWaiting() { return (KeyTail - KeyHead + KeySlots) % KeySlots; }
