#include "comment/Banner.h"

#include "comment/Lines.h"
#include "console/Console.h"
#include "console/Text.h"
#include "driver/CheckIO.h"
#include "driver/Driver.h"
#include "driver/Exit.h"
#include "files/Files.h"

std::string BannerName;

namespace {

constexpr int EndOfText = -1;
constexpr uint8_t CtrlZ = 26;

// The banner file read in blocks; a failed read is reported, never taken as the end of the text.
struct BannerReader {
    DosFile file;
    unsigned char block[4096];
    uint32_t filled = 0, next = 0;
    bool ended = false;

    int Peek() {
        if (next == filled && !ended) {
            filled = ReadFile(file, block, sizeof block);
            next = 0;
            CheckIO("Reading");
            // A file ends where a read comes short; a pipe only where a read brings nothing.
            ended = filled == 0 || (!file.sequential && filled < sizeof block);
        }
        if (next == filled) return EndOfText;
        return block[next] == CtrlZ ? EndOfText : block[next];
    }
    void Advance() { ++next; }
};

}  // namespace

void ReadBannerFile() {
    // "-" is standard input, as for other Linux tools (./- names a file called "-").
    const bool standardInput = ParamStr(2) == "-";
    BannerName = standardInput ? "(standard input)" : ExpandName(ParamStr(2));
    if (!Quiet) {
        WriteText("Reading Banner file ");
        WriteName(BannerName);
        NewLine();
    }
    BannerReader reader;
    if (standardInput)
        OpenStandardInput(reader.file);
    else
        OpenTextFile(reader.file, BannerName);
    CheckIO("Opening");
    ClearLines();
    int r = 1;
    while (reader.Peek() != EndOfText) {
        if (r > GridRows) {
            CloseFile(reader.file);
            WriteText("Too many lines...");
            NewLine();
            EndProgram(2);
        }
        std::string row;
        int ch;
        while ((ch = reader.Peek()) != EndOfText && ch != 13 && row.size() < RowWidth) {
            row += static_cast<char>(ch);
            reader.Advance();
        }
        while ((ch = reader.Peek()) != EndOfText) {
            reader.Advance();
            if (ch == 13) {
                if (reader.Peek() == 10) reader.Advance();
                break;
            }
        }
        Lines[r++] = row;
    }
    CloseFile(reader.file);
    IOResult();
    for (int row = 1; row <= GridRows; ++row) Lines[row] = PadRight(Lines[row], RowWidth);
}
