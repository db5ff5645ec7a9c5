#include "console/CheckIO.h"

#include "console/Console.h"
#include "console/Process.h"
#include "files/Files.h"

void CheckIO(const std::string& label) {
    uint16_t code = IOResult();
    if (code == 0) return;
    NewLine();
    WriteText("ERROR (#" + std::to_string(code) + ") " + label + " file.");
    NewLine();
    EndProgram(2);
}
