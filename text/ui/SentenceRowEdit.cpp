/*
 * Implements one sentence row control that reports what happens to it to the rows window and does
 * not act on it itself. Focus, resizes and text changes become signals that carry the row index.
 * Wheel turns and context-menu requests are passed on and accepted, so the control neither scrolls
 * nor shows Qt's own menu. Its height is measured from the laid-out text blocks, so the window can
 * size each row to fit its wrapped text. Selections are read and written as start/end offsets, and
 * written ones are clamped to the document. Call setRowIndex before the signals carry useful
 * numbers.
 */
#include "text/ui/SentenceRowEdit.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace mirelva::text::ui {

SentenceRowEdit::SentenceRowEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    document()->setDocumentMargin(2);
    // Any text change asks the window to measure the row again, because wrapped text can gain or
    // lose lines.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { emit heightRequested(m_index); });
}

void SentenceRowEdit::setRowIndex(int index) {
    m_index = index;
    // The object name follows the control number: for example, index 3 gives "row2003".
    setObjectName(QStringLiteral("row%1").arg(controlNumber()));
}

void SentenceRowEdit::setBackground(const QColor& colour) {
    // An unchanged colour returns early, so a recolour pass over every row leaves the palettes it
    // does not change alone.
    if (colour == m_background) {
        return;
    }
    m_background = colour;
    QPalette p = palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}

int SentenceRowEdit::naturalHeight() const {
    qreal h = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        h += blockBoundingRect(b).height();
    }
    // The block heights are summed, the document margin is added above and below, the total is
    // rounded up, and the frame is added on both sides.
    return int(std::ceil(h + 2 * document()->documentMargin())) + 2 * frameWidth();
}

session::RowSelection SentenceRowEdit::selection() const {
    const QTextCursor c = textCursor();
    return {c.selectionStart(), c.selectionEnd()};
}

void SentenceRowEdit::setSelection(session::RowSelection sel) {
    QTextCursor c = textCursor();
    // characterCount includes the closing paragraph separator, so the last cursor position is one
    // less: "abc" gives 3.
    const int length = document()->characterCount() - 1;
    c.setPosition(std::clamp(sel.start, 0, length));
    c.setPosition(std::clamp(sel.end, 0, length), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void SentenceRowEdit::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    emit focused(m_index);
}

void SentenceRowEdit::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    emit heightRequested(m_index);
}

void SentenceRowEdit::wheelEvent(QWheelEvent* e) {
    // The rows window scrolls, not the row.
    emit wheelTurned(e->angleDelta().y());
    e->accept();
}

void SentenceRowEdit::contextMenuEvent(QContextMenuEvent* e) {
    emit menuRequested(m_index, e->globalPos());
    e->accept();
}

bool SentenceRowEdit::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText() && !source->text().isEmpty();
}

void SentenceRowEdit::insertFromMimeData(const QMimeData* source) {
    if (canInsertFromMimeData(source))
        insertPlainText(source->text());
}

}  // namespace mirelva::text::ui
