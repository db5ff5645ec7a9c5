#include "console/CheckIO.h"

#include "console/Console.h"
#include "console/Process.h"
#include "files/Files.h"

void EndWithLine(std::string_view text, int code) {
    WriteText(text);
    NewLine();
    EndProgram(code);
}

void CheckIO(const std::string& label) { CheckIOCode(IOResult(), label); }

void CheckIOCode(uint16_t code, const std::string& label) {
    if (code == 0) return;
    NewLine();
    EndWithLine("ERROR (#" + std::to_string(code) + ") " + label + " file.", 2);
}
