#pragma once

#include "session/RowListHistory.h"

#include <QColor>
#include <QPlainTextEdit>

namespace mirelva::text::ui {

// The edit control of one sentence row: plain text, wrapped at the row's width, no scroll bars
// of its own (the rows window scrolls). It reports focus, its natural height, the context menu
// and the selection; wheel turns go on to the rows window.
class SentenceRowEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit SentenceRowEdit(QWidget* parent = nullptr);

    // Row index; the control number is 2000 + index.
    void setRowIndex(int index);
    int rowIndex() const { return m_index; }
    int controlNumber() const { return 2000 + m_index; }

    void setBackground(const QColor& colour);
    QColor background() const { return m_background; }

    // Height of the text as laid out at the current width, with the margins.
    int naturalHeight() const;

    session::RowSelection selection() const;
    void setSelection(session::RowSelection sel);
    // The selection as last reported (before the change now being handled).
    session::RowSelection lastSelection() const { return m_lastSelection; }
    void rememberSelection() { m_lastSelection = selection(); }

  signals:
    void focused(int index);
    void heightRequested(int index);
    void menuRequested(int index, const QPoint& globalPos);
    // A wheel turn over the row, for the rows window to scroll.
    void wheelTurned(int delta);

  protected:
    void focusInEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    // A row holds plain text: pastes and drops take the text of what they bring and nothing
    // else. Qt's own insertion fails on a clipboard that offers no format at all (nothing
    // copied, or its program gone).
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    int m_index = 0;
    QColor m_background;
    session::RowSelection m_lastSelection;
};

}  // namespace mirelva::text::ui
