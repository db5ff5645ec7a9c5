// The process: the command line's parameters and the end of the program, which every layer may
// ask for.
#pragma once
#include <string>
#include <vector>

extern std::vector<std::string> Params;  // the command-line parameters behind the options

// The count of parameters behind the options, which chooses the mode.
int ParamCount();
// Parameter i, counted from 1.
const std::string& ParamStr(int i);

// Thrown by EndProgram and caught by the program's entry, which returns its code; tests observe
// it without their own process ending.
struct ProgramExit {
    int code;
};

// Flushes the console, restores the terminal and ends the program with the exit code.
[[noreturn]] void EndProgram(int code);
