#pragma once

// Whole row-list snapshots and their undo and redo lists, as the rows window's row commands
// use them. A snapshot holds a counted reference to every row's synthesis state, so a deleted
// row's state and wave files live on while a snapshot can still bring the row back.
// User-interface thread only.

#include "synthesis/SentenceData.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirelva::session {

// A selection inside a row's text, in UTF-16 units.
struct RowSelection {
    int start = 0;
    int end = 0;

    bool operator==(const RowSelection& o) const { return start == o.start && end == o.end; }
};

struct RowListSnapshot {
    struct Row {
        std::u16string text;
        bool pitchEdited = false;
        synthesis::SentenceDataRef data;
    };
    std::vector<Row> rows;
    int active = -1;
    // The active row's selection when the snapshot was taken.
    RowSelection selection;
};

// Two unlimited lists of snapshots, newest last.
class RowListHistory {
  public:
    // A new change: its snapshot joins the undo list and the redo list is emptied (releasing
    // what it held).
    void record(RowListSnapshot before) {
        m_redo.clear();
        m_undo.push_back(std::move(before));
    }

    // Undo: `current` joins the redo list; the newest undo snapshot is handed back to be
    // applied. Nothing happens (and nothing is returned) when there is nothing to undo.
    std::optional<RowListSnapshot> undo(RowListSnapshot current) {
        return move(m_undo, m_redo, std::move(current));
    }

    // Redo mirrors undo between the two lists.
    std::optional<RowListSnapshot> redo(RowListSnapshot current) {
        return move(m_redo, m_undo, std::move(current));
    }

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    size_t undoCount() const { return m_undo.size(); }
    size_t redoCount() const { return m_redo.size(); }

    void clear() {
        m_undo.clear();
        m_redo.clear();
    }

  private:
    static std::optional<RowListSnapshot> move(std::vector<RowListSnapshot>& from,
                                               std::vector<RowListSnapshot>& to,
                                               RowListSnapshot current) {
        if (from.empty()) {
            return std::nullopt;
        }
        to.push_back(std::move(current));
        RowListSnapshot out = std::move(from.back());
        from.pop_back();
        return out;
    }

    std::vector<RowListSnapshot> m_undo;
    std::vector<RowListSnapshot> m_redo;
};

}  // namespace mirelva::session
