/*
 * Ends the program by throwing ProgramExit, so the stack unwinds normally.
 */
#include "console/Process.h"

void EndProgram(int code) { throw ProgramExit{code}; }
