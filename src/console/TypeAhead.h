// The type-ahead buffer: keys moved from the keyboard into a ring of 255 slots as KeyCodes
// (a character as its code, an extended key as 128 + scan code, or the scan code itself from 128)
// or as typed text (Keys.h), which is stored as it is.
#pragma once
#include <cstdint>

constexpr int KeySlots = 255;

// Empties the buffer and starts the keyboard on the terminal.
void InitKeyboard();
// Moves every waiting key into the buffer, taking from the terminal no more than the buffer has
// room for; a full buffer beeps and drops the key. True when a key waits in the buffer
// afterwards. Never waits.
bool PollKeyboard();
// Waits for a key and takes it from the buffer: a KeyCode, or typed text.
uint16_t GetKey();
// How many keys wait in the buffer.
int KeysWaiting();
