/*
 * Ends a run by exception, so destructors run on the way.
 */
#include "driver/Exit.h"

#include "console/Console.h"
#include "console/Renderer.h"
#include "console/Terminal.h"

void EndProgram(int code) {
    FlushConsole();
    RestoreTerminal();
    throw ProgramExit{code};
}
