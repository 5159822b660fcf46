// The row-list commands of the session (add, insert, delete, text changes) and their snapshot
// history.
#include "platform/Prompter.h"
#include "platform/TempFolder.h"
#include "session/EditorSession.h"
#include "synthesis/RowLimits.h"

#include <algorithm>

namespace mirelva::session {

// A new last row is offered only when there is at least one row and the last one already has text,
// so an empty list or a blank last row refuses it.
bool EditorSession::canAddRow() const {
    return !m_rows.empty() && !m_rows.back().text.empty();
}

// The new row goes in at the active row's index, pushing that row down, so an active row with text
// is required.
bool EditorSession::canInsertRow() const {
    return m_active >= 0 && !m_rows[size_t(m_active)].text.empty();
}

bool EditorSession::canDeleteRow() const {
    return m_active >= 0;
}

// The playing query is an optional service; without it playback counts as not running.
bool EditorSession::playbackRunning() const {
    return m_services.isPlaying && m_services.isPlaying();
}

// Each row's data reference is shared, not duplicated, so the snapshot keeps that row's synthesis
// state alive. The selection is stored alongside for a later restore.
RowListSnapshot EditorSession::snapshotRows(RowSelection sel) const {
    RowListSnapshot s;
    s.rows.reserve(m_rows.size());
    for (const SentenceRow& r : m_rows) {
        s.rows.push_back({r.text, r.pitchEdited, r.data});
    }
    s.active = m_active;
    s.selection = sel;
    return s;
}

void EditorSession::takeRowSnapshot(RowSelection sel) {
    m_rowHistory.record(snapshotRows(sel));
}

// An index equal to the row count appends. Out-of-range indices, a refusal from the row-limit
// check or no new row all return false with nothing changed.
bool EditorSession::insertRowAt(int index) {
    if (index < 0 || size_t(index) > m_rows.size()) {
        return false;
    }
    platform::Prompter* prompter = m_services.prompter;
    if (prompter && !synthesis::checkRowsCanBeAdded(m_rows.size(), 1, *prompter)) {
        return false;
    }
    std::optional<SentenceRow> row = newRow();
    if (!row) {
        return false;
    }
    m_rows.insert(m_rows.begin() + index, std::move(*row));
    // This keeps the active index on the same row: with row 2 active, inserting at 2 makes it 3,
    // while inserting at 3 leaves it at 2.
    if (m_active >= index) {
        ++m_active;
    }
    m_textModified = true;
    return true;
}

bool EditorSession::removeRowAt(int index) {
    if (index < 0 || size_t(index) >= m_rows.size()) {
        return false;
    }
    // Removing the active row first deactivates it, which saves its state and leaves no row
    // active. A row before it shifts it down, so with row 4 active, removing 1 makes it 3.
    if (index == m_active) {
        activateRow(-1, false);
    } else if (m_active > index) {
        --m_active;
    }
    m_rows.erase(m_rows.begin() + index);
    m_textModified = true;
    return true;
}

bool EditorSession::addRow(RowSelection sel, bool markModified) {
    if (!canAddRow()) {
        return false;
    }
    const bool wasModified = m_textModified;
    // The snapshot is taken before the insert but recorded only once the insert succeeds, so a
    // refused add leaves the history untouched.
    RowListSnapshot before = snapshotRows(sel);
    if (!insertRowAt(int(m_rows.size()))) {
        return false;
    }
    m_rowHistory.record(std::move(before));
    // insertRowAt always sets the flag. This line puts it back to false unless the caller asked
    // for it or it was already set.
    m_textModified = markModified || wasModified;
    activateRow(int(m_rows.size()) - 1, true);
    return true;
}

bool EditorSession::insertRow(RowSelection sel) {
    if (!canInsertRow()) {
        return false;
    }
    const int at = m_active;
    RowListSnapshot before = snapshotRows(sel);
    // The row switch to none saves the active row's state before the rows move.
    activateRow(-1, false);
    if (!insertRowAt(at)) {
        // On failure the row that was active before is reactivated, since the switch above left
        // none active.
        activateRow(at, true);
        return false;
    }
    m_rowHistory.record(std::move(before));
    activateRow(at, true);
    return true;
}

bool EditorSession::deleteActiveRow(RowSelection sel) {
    if (!canDeleteRow()) {
        return false;
    }
    const int at = m_active;
    // Saving first puts the pitch editor's work into the state the snapshot keeps.
    activateRow(-1, false);
    RowListSnapshot before = snapshotRows(sel);
    // After the switch m_active reads -1. Storing the deleted row's index makes an undo reactivate
    // that row.
    before.active = at;
    m_rowHistory.record(std::move(before));
    removeRowAt(at);
    // Deleting the only row leaves one blank row with fresh sentence data, or null data when there
    // is no temp folder.
    if (m_rows.empty()) {
        SentenceRow row;
        row.data = synthesis::SentenceDataRef::adopt(
            m_services.temp ? synthesis::newSentenceData(*m_services.temp) : nullptr);
        m_rows.push_back(std::move(row));
    }
    m_textModified = true;
    // The row now at the deleted index becomes active, or the new last row: deleting index 3 of
    // four rows activates 2.
    activateRow(std::min(at, int(m_rows.size()) - 1), true);
    return true;
}

bool EditorSession::editRowText(int index, const std::u16string& text, RowSelection sel) {
    if (index < 0 || size_t(index) >= m_rows.size()) {
        return false;
    }
    // Unchanged text succeeds without recording a snapshot or marking the document modified.
    if (m_rows[size_t(index)].text == text) {
        return true;
    }
    if (m_services.prompter && !synthesis::checkRowTextLength(text, *m_services.prompter)) {
        return false;
    }
    m_rowHistory.record(snapshotRows(sel));
    m_rows[size_t(index)].text = text;
    m_textModified = true;
    return true;
}

// The rows are resized and refilled with each snapshot row's text, flag and data. The snapshot's
// selection is kept for the caller, and its active row is reactivated last.
void EditorSession::applyRowSnapshot(const RowListSnapshot& snapshot) {
    // The active row's pitch editor state goes into its state before the rows change.
    activateRow(-1, false);
    m_rows.resize(snapshot.rows.size());
    for (size_t i = 0; i < snapshot.rows.size(); ++i) {
        m_rows[i].text = snapshot.rows[i].text;
        m_rows[i].pitchEdited = snapshot.rows[i].pitchEdited;
        m_rows[i].data = snapshot.rows[i].data;
    }
    m_restoredSelection = snapshot.selection;
    m_textModified = true;
    activateRow(snapshot.active, true);
}

bool EditorSession::undoRows(RowSelection current) {
    if (!m_rowHistory.canUndo()) {
        return false;
    }
    // The current rows become the redo entry. canUndo above guarantees the returned optional holds
    // a snapshot.
    std::optional<RowListSnapshot> s = m_rowHistory.undo(snapshotRows(current));
    applyRowSnapshot(*s);
    return true;
}

bool EditorSession::redoRows(RowSelection current) {
    if (!m_rowHistory.canRedo()) {
        return false;
    }
    std::optional<RowListSnapshot> s = m_rowHistory.redo(snapshotRows(current));
    applyRowSnapshot(*s);
    return true;
}

// Clearing the history drops every snapshot's data references. Every row's pitch-edited flag is
// reset, so a later synthesis from text asks no question.
void EditorSession::markSaved() {
    m_textModified = false;
    m_rowHistory.clear();
    for (SentenceRow& r : m_rows) {
        r.pitchEdited = false;
    }
}

}  // namespace mirelva::session
