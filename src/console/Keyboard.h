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

// True when a key waits; never waits itself.
bool KeyPressed();
// Waits for a key and reads one character; an extended key reads as 0, then its scan code.
uint8_t ReadKey();
// Waits until input arrives (or, with an unfinished sequence, until the Esc delay has passed).
void WaitForKeyboard();
