#include <string>
#include <vector>

#include "console/Terminal.h"
#include "driver/Driver.h"

int main(int argc, char** argv) {
    InstallSignalHandlers();
    return RunQuorvane(std::vector<std::string>(argv + 1, argv + argc));
}
