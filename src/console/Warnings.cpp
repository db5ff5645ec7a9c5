#include "console/Warnings.h"

#include <unistd.h>

#include <string>

#include "console/Console.h"
#include "terminal/Renderer.h"

void WriteWarning(std::string_view text) {
    std::string line = "quorvane: ";
    line += ShownName(text);  // as standard output shows names: no byte of a name acts on a terminal
    line += '\n';
    WriteAll(STDERR_FILENO, line);
}
