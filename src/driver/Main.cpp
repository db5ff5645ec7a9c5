#include <string>
#include <vector>

#include "console/Terminal.h"
#include "driver/Driver.h"
#include "files/Files.h"

int main(int argc, char** argv) {
    ReserveStandardStreams();
    InstallSignalHandlers();
    return RunQuorvane(std::vector<std::string>(argv + 1, argv + argc));
}
