// Kept only while console/Process.cpp, which is moving elsewhere, still includes this header: what
// it takes from here, RestoreTerminal, is the console session's now (Session.h), and the terminal
// back end is terminal/Terminal.h. Include those instead; this header goes when Process.* moves.
#pragma once
#include "console/Session.h"
