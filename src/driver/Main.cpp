#include <string>
#include <vector>

#include "console/Session.h"
#include "driver/Driver.h"
#include "files/Files.h"
#include "terminal/Terminal.h"

int main(int argc, char** argv) {
    ReserveStandardStreams();
    InstallSignalHandlers();
    OnInterrupted = CheckBreak;  // a read of the file layer ends or stops the program when a signal asks
    return RunQuorvane(std::vector<std::string>(argv + 1, argv + argc));
}
