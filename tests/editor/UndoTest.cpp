// Undo and redo of every kind of change, in the editor and in draw mode, by both keys of each.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "comment/Lines.h"
#include "comment/Text.h"
#include "console/Console.h"
#include "editor/Editor.h"
#include "support/TestSupport.h"

namespace {

using namespace keys;

const std::string Comment = "Hello from zip\r\nSecond row\r\nThird row";

// The grid and the cursor a script leaves.
struct State {
    Grid lines;
    int col = 0, row = 0;
    bool operator==(const State&) const = default;
};

void PrintTo(const State& state, std::ostream* out) {
    *out << "cursor " << state.col << "," << state.row << ", rows";
    for (int r = 1; r <= GridRows; ++r) *out << " [" << TrimRight(state.lines[r]) << "]";
}

State After(const std::string& keys, int* bells = nullptr) {
    EditSession session;
    StoredComment stored = AsStored(Comment);
    EXPECT_EQ(EditWithKeys(session, stored, keys), ScriptEndedCode) << keys;
    if (bells != nullptr) *bells = BellsRung();
    return {session.Lines, session.CursorCol, session.CursorRow};
}

std::string Times(int n, const std::string& keys) {
    std::string all;
    for (int i = 0; i < n; ++i) all += keys;
    return all;
}

// The keys of each: nano's Alt keys, and the control keys for terminals whose Alt sets the eighth bit.
const std::pair<std::string, std::string> UndoRedoKeys[] = {{AltU, AltE}, {CtrlU, CtrlR}};

// One change after the keys before it: undo gives the grid and the cursor as they were before the
// change, redo as they were after it; the keys before it stay done.
TEST(Undo, EachKindOfChange) {
    struct ChangeCase {
        const char* what;
        std::string before, change;
    };
    // clang-format off
    const ChangeCase cases[] = {
        {"a run of typing", Down, "abc"},
        {"typing in insert mode", Ins + Right, "abc"},
        {"text that arrived as UTF-8 in the same run", "", "a\xc3\xa9\xe2\x94\x80" "b"},
        {"a run ended by a movement: only the last one", "ab" + Right, "cd"},
        {"a run ended by Ins", "ab" + Ins, "cd"},
        {"Backspace", End, keys::Backspace},
        {"Del", Right, Del},
        {"a row deleted", Down, CtrlY},
        {"a row inserted", Right + Right, CtrlN},
        {"Enter splitting a row", Ins + Right, Enter},
        {"a paste, line breaks and all", Down, PasteStart + "ab\rcd\ref" + PasteEnd},
        {"a stroke from taking the pen to leaving it", Down + CtrlD, Right + Right + Down + Down + Left},
        {"a stroke after the pen changed: only the new pen's", CtrlD + Right + Right, AltD + Down + Right},
        {"a stroke after the table closed with Esc", CtrlD + Right + AltP + Esc, Down + Down},
        {"a painted step: the last only", CtrlD + AltP + Right + Enter + Right, Right},
        {"a stroke undone in the editor", Down, CtrlD + Right + Right + Esc},
    };
    // clang-format on
    for (const auto& [undo, redo] : UndoRedoKeys) {
        for (const ChangeCase& c : cases) {
            const std::string what = std::string(c.what) + (undo == AltU ? ", Alt" : ", Ctrl");
            const State before = After(c.before);
            const State changed = After(c.before + c.change);
            ASSERT_NE(changed.lines, before.lines) << what;
            EXPECT_EQ(After(c.before + c.change + undo), before) << what;
            EXPECT_EQ(After(c.before + c.change + undo + redo), changed) << what;
            // Undone twice and made again twice: the change before it too.
            EXPECT_EQ(After(c.before + c.change + undo + undo + redo + redo), changed) << what;
        }
    }
}

TEST(Undo, AHundredStepsAndMore) {
    // Each letter a change of its own (Left ends the run), each on the same cell.
    const int steps = 150;
    const std::string script = Times(steps / 2, "x" + Left + "y" + Left);
    const State opened = After("");
    const State done = After(script);
    int bells = 0;
    EXPECT_EQ(After(script + Times(steps, AltU), &bells), opened);
    EXPECT_EQ(bells, 0);
    EXPECT_EQ(After(script + Times(steps, AltU) + Times(steps, AltE)), done);
    // The oldest go first once UndoSteps are kept: the first change stays.
    const std::string many = "Q" + Left + Times(static_cast<int>(UndoSteps) / 2, "x" + Left + "y" + Left);
    EditSession session;
    StoredComment stored = AsStored(Comment);
    ASSERT_EQ(EditWithKeys(session, stored, many + Times(static_cast<int>(UndoSteps) + 1, CtrlU)), ScriptEndedCode);
    EXPECT_EQ(session.Lines[1].substr(0, 5), "Qello");
}

TEST(Undo, NothingToUndoOrRedoRingsTheBell) {
    const State opened = After("");
    int bells = 0;
    EXPECT_EQ(After(AltU, &bells), opened);
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(After("ab" + AltE, &bells), After("ab"));
    EXPECT_EQ(bells, 1);
    // A new change after an undo: what was undone cannot be made again.
    EXPECT_EQ(After("ab" + Right + "cd" + AltU + "Z" + AltE, &bells), After("ab" + Right + "Z"));
    EXPECT_EQ(bells, 1);
    // A key that changes nothing is no change: one undo takes back the typing before it.
    EXPECT_EQ(After("ab" + CtrlD + Esc + Ins + Ins + AltU), opened);
}

}  // namespace
