// Ending the program from anywhere.
#pragma once

// Thrown by EndProgram and caught by the program's entry, which returns its code; tests observe
// it without their own process ending.
struct ProgramExit {
    int code;
};

// Flushes the console, restores the terminal and ends the program with the exit code.
[[noreturn]] void EndProgram(int code);
