// Ctrl-S, the save key that terminals leave alone: it saves as F10 does wherever F10 saves, and is
// no key of draw mode, the table of special characters or the exit question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "editor/Editor.h"
#include "support/TestSupport.h"

namespace {

using namespace keys;

const std::string CtrlS = "\x13";

// The program run on an archive with the comment, with the keys; what it left behind.
struct Edited {
    int code = 0;
    std::string archive;  // the archive's bytes afterwards
    std::string output;   // everything the program wrote to its output

    Edited(const std::string& comment, const std::string& keys) {
        TempDir dir;
        std::string path = dir.File("a.zip");
        WriteBytes(path, StoredArchive({{"a.txt", "data", ""}}, comment));
        code = RunWithKeys({path}, keys, {}, output);
        archive = ReadBytes(path);
        // The scratch folder's name, which the program shows, differs from run to run.
        for (size_t at; (at = output.find(dir.path.string())) != std::string::npos;)
            output.replace(at, dir.path.string().size(), "DIR");
    }
};

const std::string Comment = "Hello\r\n    \xB3\r\nWorld";

TEST(SaveKey, CtrlSSavesWhatF10Saves) {
    const std::string scripts[] = {
        "",                                                       // nothing changed: written all the same
        Ins + "ab" + Down + CtrlN + End + keys::Backspace + Del,  // edited
        Down + CtrlD + Right + Right + Down + AltD + Left + Esc,  // a line drawn, draw mode left
        CtrlD + AltP + Right + Down + Enter + Right + Esc,        // painted with a character of the table
        Esc + Pause + "n" + "X",                                  // the exit question answered N
    };
    for (const auto& keys : scripts) {
        Edited f10(Comment, keys + F10);
        Edited ctrlS(Comment, keys + CtrlS);
        EXPECT_NE(ctrlS.output.find("Saving current comments to zip...Saved the comment of DIR/a.zip.\n"),
                  std::string::npos)
            << keys;
        ASSERT_EQ(f10.code, 0) << keys;
        EXPECT_EQ(ctrlS.code, 0) << keys;
        EXPECT_NE(f10.archive, Edited(Comment, keys).archive) << keys;  // F10 wrote
        EXPECT_EQ(ctrlS.archive, f10.archive) << keys;
        EXPECT_EQ(ctrlS.output, f10.output) << keys;  // the same screens to the last
    }
}

// What the editor shows and holds: every cell of the screen, the cursor, and the session.
struct State {
    std::vector<Cell> cells;
    int cursorX = 0, cursorY = 0;
    EditSession session;
    int code = 0;

    explicit State(const std::string& keys) {
        StoredComment comment = AsStored(Comment);
        code = EditWithKeys(session, comment, keys);
        for (int row = 1; row <= ScreenRows; ++row)
            for (int col = 1; col <= ScreenCols; ++col) cells.push_back(ScreenCell(col, row));
        cursorX = WhereX();
        cursorY = WhereY();
    }
    bool operator==(const State& other) const {
        const DrawState &a = session.Draw, &b = other.session.Draw;
        return code == other.code && cells == other.cells && cursorX == other.cursorX && cursorY == other.cursorY &&
               session.Lines == other.session.Lines && session.CursorCol == other.session.CursorCol &&
               session.CursorRow == other.session.CursorRow && session.InsertMode == other.session.InsertMode &&
               a.Pen == b.Pen && a.TableRow == b.TableRow && a.TableCol == b.TableCol;
    }
};

// Where Ctrl-S is no key, it leaves everything as it was: the editor waits where it waited, with
// the same screen and state, and the keys after it do what they do without it.
TEST(SaveKey, CtrlSIsNoKeyOfDrawModeTheTableOrTheExitQuestion) {
    struct Case {
        const char* where;
        std::string before, after;  // the keys around Ctrl-S; after ends the program
    };
    const Case cases[] = {
        {"draw mode", CtrlD + Right + Down, Right + Right + Esc + F10},
        {"draw mode with the double pen", CtrlD + AltD + Right, Down + Esc + F10},
        {"the table", CtrlD + AltP + Right, Down + Enter + Right + Esc + F10},
        {"the table, left with Esc", CtrlD + AltP + Down, Esc + Pause + Right + Esc + F10},
        {"the exit question", "X" + Esc + Pause, "n" + Pause + "Y" + F10},
        {"the exit question, then leaving", "X" + Esc + Pause, "y"},
    };
    for (const auto& c : cases) {
        State stopped(c.before + CtrlS);
        EXPECT_EQ(stopped.code, ScriptEndedCode) << c.where;  // still waiting: nothing saved
        EXPECT_TRUE(stopped == State(c.before)) << c.where;

        Edited without(Comment, c.before + c.after);
        Edited with(Comment, c.before + CtrlS + c.after);
        EXPECT_EQ(with.code, without.code) << c.where;
        EXPECT_EQ(with.archive, without.archive) << c.where;
    }
}

}  // namespace
