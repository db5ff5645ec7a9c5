#include "console/Process.h"

#include "console/Console.h"
#include "console/Renderer.h"
#include "console/Terminal.h"

std::vector<std::string> Params;

int ParamCount() { return static_cast<int>(Params.size()); }

const std::string& ParamStr(int i) { return Params[i - 1]; }

void EndProgram(int code) {
    FlushConsole();
    RestoreTerminal();
    throw ProgramExit{code};
}
