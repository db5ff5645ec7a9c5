#include "console/Warnings.h"

#include <unistd.h>

#include <string>

#include "terminal/Renderer.h"

void WriteWarning(std::string_view text) {
    std::string line = "quorvane: ";
    line += text;
    line += '\n';
    WriteAll(STDERR_FILENO, line);
}
