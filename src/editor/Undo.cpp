// Undo and redo: the changes to the grid kept as the grid and the cursor before and after each.
#include "console/Console.h"
#include "editor/Editor.h"

namespace {

void SetCursor(EditSession& session, uint8_t col, uint8_t row) {
    session.CursorCol = col;
    session.CursorRow = row;
}

}  // namespace

void BeginChange(EditSession& session, ChangeKind kind) {
    BeginChange(session, kind, session.CursorCol, session.CursorRow);
}

// Call it before the grid is touched: the copy taken here is what Undo puts back, with the cursor
// at col and row.
void BeginChange(EditSession& session, ChangeKind kind, uint8_t col, uint8_t row) {
    EditHistory& history = session.History;
    // A run of one kind stays one step and keeps its first Before; a Single starts a step each
    // time.
    if (kind == history.Open && kind != ChangeKind::Single) return;  // the change goes on
    // Must come before the push: EndChange takes the last entry of Done for the open change.
    EndChange(session);
    GridChange change;
    change.Before = session.Lines;
    change.BeforeCol = col;
    change.BeforeRow = row;
    history.Done.push_back(std::move(change));
    history.Open = kind;
}

void EndChange(EditSession& session) {
    EditHistory& history = session.History;
    if (history.Open == ChangeKind::None) return;
    history.Open = ChangeKind::None;
    GridChange& change = history.Done.back();
    // Only the grid counts, not the cursor; leaving here also keeps Undone, so a key without
    // effect does not cost the redo.
    if (change.Before == session.Lines) {  // nothing changed: nothing to undo
        history.Done.pop_back();
        return;
    }
    change.After = session.Lines;
    change.AfterCol = session.CursorCol;
    change.AfterRow = session.CursorRow;
    history.Undone.clear();  // a new change: what was undone before it cannot be made again
    if (history.Done.size() > UndoSteps) history.Done.erase(history.Done.begin());
}

void Undo(EditSession& session) {
    // Fills in After of a change still open, which Redo will need.
    EndChange(session);
    EditHistory& history = session.History;
    if (history.Done.empty()) {
        Bell();
        return;
    }
    history.Undone.push_back(std::move(history.Done.back()));
    history.Done.pop_back();
    const GridChange& change = history.Undone.back();
    session.Lines = change.Before;
    SetCursor(session, change.BeforeCol, change.BeforeRow);
}

void Redo(EditSession& session) {
    // If an open change altered the grid, this empties Undone, and Redo only rings the bell.
    EndChange(session);
    EditHistory& history = session.History;
    if (history.Undone.empty()) {
        Bell();
        return;
    }
    // No trim is needed: steps only move between the two lists, so their sum stays within
    // UndoSteps.
    history.Done.push_back(std::move(history.Undone.back()));
    history.Undone.pop_back();
    const GridChange& change = history.Done.back();
    session.Lines = change.After;
    SetCursor(session, change.AfterCol, change.AfterRow);
}

// Compares contents, so undoing back to the opened grid counts as unchanged.
bool GridChanged(const EditSession& session) { return session.Lines != session.History.Opened; }
