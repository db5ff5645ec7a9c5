// Kept only while console/Process.cpp, which is moving elsewhere, still includes this header: what
// it takes from here, FlushConsole, is the console's now (Console.h), and the renderer is
// terminal/Renderer.h. Include those instead; this header goes when Process.* moves.
#pragma once
#include "console/Console.h"
