/*
 * Hands RunQuorvane the words after argv[0], once standard streams and signal handlers are set up.
 */
#include <string>
#include <vector>

#include "driver/Driver.h"
#include "files/Files.h"
#include "terminal/Terminal.h"

int main(int argc, char** argv) {
    ReserveStandardStreams();
    InstallSignalHandlers();
    return RunQuorvane(std::vector<std::string>(argv + 1, argv + argc));
}
