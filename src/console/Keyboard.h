// The console's keyboard: the keys as the PC keyboard gave them, decoded from terminal input.
#pragma once
#include <cstddef>
#include <cstdint>

// Where keyboard input comes from: the terminal, or a test's script. Reads up to size bytes,
// waiting at most timeoutMs (-1: no limit); returns 0 when the time passed without input.
using InputReader = size_t (*)(unsigned char* buf, size_t size, int timeoutMs);
// Makes a test's reader the keyboard's input from the next start on (nullptr: the terminal).
void UseInputReader(InputReader reader);
// Starts the keyboard: forgets waiting keys and reads the terminal's erase character.
void StartKeyboard();
// True when the keys come from a test's reader rather than a terminal.
bool UsingScriptedKeys();

// No bound on the bytes a read may take from the terminal.
constexpr size_t AnyRoom = SIZE_MAX;

// True when a key waits; never waits itself. When no decoded key waits, it takes at most room
// bytes from the terminal: every key is at least one byte, so a reader with room for that many
// keys never gets more than it holds, and the rest stays in the terminal's own input queue.
bool KeyPressed(size_t room = AnyRoom);
// Waits for a key and reads it: a character; an extended key as 0, then its scan code on the next
// read; or typed text (Keys.h), a character that arrived as text. Takes at most one byte from the
// terminal at a time.
uint16_t ReadKey();
// Waits until input arrives (or, with an unfinished sequence, until the Esc delay has passed),
// taking at most room bytes.
void WaitForKeyboard(size_t room = AnyRoom);
