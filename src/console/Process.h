// The end of the program, which every layer may ask for.
#pragma once

// Thrown by EndProgram and caught by the program's entry, which flushes the console, restores the
// terminal and returns the code; tests observe it without their own process ending.
struct ProgramExit {
    int code;
};

// Ends the program with the exit code: everything on the way out is undone by the entry.
[[noreturn]] void EndProgram(int code);
