#pragma once

#include "session/RowListHistory.h"

#include <QColor>
#include <QWidget>

#include <vector>

class QMenu;
class QScrollBar;

namespace mirelva::platform {
class Prompter;
}
namespace mirelva::session {
class EditorSession;
}
namespace mirelva::text {
class FragmentList;
}

namespace mirelva::text::ui {

class SentenceRowEdit;

// The scrolling column of sentence rows: one SentenceRowEdit per session row, stacked at x = 32
// beside a gutter that marks the active row. The rows, the active row and the row-list undo
// history belong to the session; this window mirrors them, routes typing, focus and the row
// commands to it and keeps the caret in view.
class SentenceRowsView : public QWidget {
    Q_OBJECT
  public:
    SentenceRowsView(session::EditorSession& session, platform::Prompter& prompter,
                     const text::FragmentList& fragments, QWidget* parent = nullptr);
    ~SentenceRowsView() override;

    // Rebuilds the rows from the session (after new, load, import).
    void refresh();
    // Mirrors the session's row texts and marks into the existing row controls, keeping their
    // carets, the focus and the scroll position (after synthesis, pitch edits, row switches).
    void syncRows();
    // The row being played is highlighted (-1: none).
    void setPlaybackHighlight(int row);
    // Row-list commands routed from the frame's menu (insert, add, delete, undo, redo, paste …):
    // true when handled.
    bool handleCommand(int id);
    // Whether a command of handleCommand (or of the row context menu) is enabled now.
    bool isCommandEnabled(int id) const;
    // Whether handleCommand carries out this command (the frame runs the others).
    static bool ownsCommand(int id);

    // Text access for the active row (the input dialogs and the user dictionary use them).
    QString activeRowSelectedText() const;
    void replaceActiveRowSelection(const QString& text);

    // Layout figures: the height of "A" in the rows' font, the gutter width.
    int lineHeight() const { return m_lineHeight; }
    static constexpr int kGutterWidth = 32;
    // Row colours (odd and even indices, played row, active gutter, gutter line).
    static QColor rowColour(int index);
    static QColor playingColour() { return QColor(241, 194, 166); }
    static QColor activeGutterColour() { return QColor(158, 0, 93); }
    static QColor gutterLineColour() { return QColor(160, 160, 160); }

    // The row context menu's items, enabled as now (shown on a right click in a row, or on the
    // window with `fromRow` false).
    void fillRowMenu(QMenu& menu, bool fromRow);

    // The edit control of a row (tests, the frame's focus handling); null outside the rows.
    SentenceRowEdit* rowEdit(int index) const;
    int scrollPosition() const { return m_scroll; }
    void setScrollPosition(int y);

  signals:
    void rowActivated(int row);     // a row became current (the frame refreshes the pitch editor)
    void textModified();            // the text changed
    void commandRequested(int id);  // e.g. double click below the rows, context menu items for
                                    // the frame

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    SentenceRowEdit* makeRow(int index);
    void recolour();
    void layoutRows();
    int clientWidth() const;
    int rowsHeight() const;
    int rowAt(int y) const;
    session::RowSelection activeSelection() const;
    // After a row command: mirror the rows, put the focus into the active row, tell the frame.
    void afterRowCommand();
    void switchTo(int index, bool focus);
    void showRowMenu(const QPoint& globalPos, bool fromRow);
    void addFragmentMenu(QMenu& menu, bool enabled);

    void onRowFocused(int index);
    void onRowTextChanged(SentenceRowEdit* row);
    void onRowSelectionChanged(SentenceRowEdit* row);
    void onRowHeightRequested(SentenceRowEdit* row);
    void turnWheel(int delta);

    session::EditorSession& m_session;
    platform::Prompter& m_prompter;
    const text::FragmentList& m_fragments;
    std::vector<SentenceRowEdit*> m_rows;
    std::vector<int> m_heights;
    QScrollBar* m_scrollBar = nullptr;
    int m_lineHeight = 0;
    int m_scroll = 0;
    int m_wheelAccumulator = 0;
    int m_layoutDepth = 0;
    int m_playingRow = -1;
    int m_savedScroll = 0;
    // Set while the controls are being brought in line with the session: their change
    // notifications are not edits.
    bool m_syncing = false;
    session::RowSelection m_lastSelection;
};

}  // namespace mirelva::text::ui
