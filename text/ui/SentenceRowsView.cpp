/*
 * Keeps a column of SentenceRowEdit controls in step with the session's rows, lays them out by
 * hand under a scroll offset and paints a gutter beside them. Data flows both ways. syncRows and
 * refresh copy the session's text into the controls while m_syncing is set, and the controls'
 * signals feed typing, focus and selection back into the session and the scrolling. layoutRows
 * stacks the rows at their natural heights and sets the scroll range; every scroll-bar value
 * change lays them out again. handleCommand asks the session first and then mirrors the result
 * through afterRowCommand. Commands it does not carry out go to the frame through
 * commandRequested.
 */
#include "text/ui/SentenceRowsView.h"

#include "platform/Prompter.h"
#include "session/EditorSession.h"
#include "synthesis/RowLimits.h"
#include "text/FragmentList.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/TextCommands.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>

namespace mirelva::text::ui {
namespace {

// Pixels scrolled per wheel notch (120 units of delta).
constexpr int kWheelStep = 16;
// Wheel deltas are summed and applied in whole notches, so a device that sends 40 per event
// scrolls one step every third event.
constexpr int kWheelNotch = 120;

// Turns the UTF-8 literals in this file into QStrings.
QString qs(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

SentenceRowsView::SentenceRowsView(session::EditorSession& session, platform::Prompter& prompter,
                                   const text::FragmentList& fragments, QWidget* parent)
    : QWidget(parent), m_session(session), m_prompter(prompter), m_fragments(fragments) {
    // A Japanese gothic face: the first family fontconfig knows, then its own fallbacks.
    QFont f = font();
    f.setFamilies(
        {qs("ＭＳ Ｐゴシック"), qs("MS PGothic"), qs("Noto Sans CJK JP"), qs("Noto Sans CJK")});
    f.setStyleHint(QFont::SansSerif);
    setFont(f);
    // The font's line height sets the minimum row height (plus 8) and is the step used to keep a
    // caret or selection in view.
    m_lineHeight = QFontMetrics(f).height();
    setFocusPolicy(Qt::ClickFocus);

    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    // The scroll bar counts pixels: 1 per single step and 16 per page.
    m_scrollBar->setSingleStep(1);
    m_scrollBar->setPageStep(kWheelStep);
    // Every value change, whether from the bar, the wheel or setScrollPosition, updates m_scroll
    // and lays the rows out again.
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int v) {
        m_scroll = v;
        layoutRows();
    });

    // An empty session gets one empty active row to type into. Clearing the modified mark keeps
    // that row from counting as an edit. If appendRow fails, nothing is added.
    if (m_session.rowCount() == 0 && m_session.appendRow(u"")) {
        m_session.activateRow(0, true);
        m_session.setTextModified(false);
    }
    refresh();
}

SentenceRowsView::~SentenceRowsView() {
    // The rows go before the members their notifications would reach.
    m_syncing = true;
    for (SentenceRowEdit* row : m_rows) {
        // Blocking signals before the delete keeps the control's teardown from reaching handlers
        // in this window.
        row->blockSignals(true);
        delete row;
    }
    m_rows.clear();
}

QColor SentenceRowsView::rowColour(int index) {
    // The colour alternates with index parity. paintEvent also uses the next index's colour for
    // the area below the last row.
    return index % 2 ? QColor(214, 220, 246) : QColor(166, 194, 241);
}

SentenceRowEdit* SentenceRowsView::rowEdit(int index) const {
    // This lookup checks bounds: -1 (no active row) or an index past the end gives null, and
    // callers test for it.
    return index >= 0 && size_t(index) < m_rows.size() ? m_rows[size_t(index)] : nullptr;
}

SentenceRowEdit* SentenceRowsView::makeRow(int index) {
    auto* row = new SentenceRowEdit(this);
    row->setFont(font());
    row->setRowIndex(index);
    // The handlers read row->rowIndex() when they run instead of capturing the index here, because
    // syncRows renumbers the rows.
    connect(row, &SentenceRowEdit::focused, this,
            [this, row](int) { onRowFocused(row->rowIndex()); });
    connect(row, &QPlainTextEdit::textChanged, this, [this, row] { onRowTextChanged(row); });
    connect(row, &QPlainTextEdit::cursorPositionChanged, this,
            [this, row] { onRowSelectionChanged(row); });
    connect(row, &SentenceRowEdit::heightRequested, this,
            [this, row](int) { onRowHeightRequested(row); });
    connect(row, &SentenceRowEdit::wheelTurned, this, &SentenceRowsView::turnWheel);
    // A menu opened from a row passes fromRow true, which enables the fragment submenu even when
    // no row is active.
    connect(row, &SentenceRowEdit::menuRequested, this,
            [this](int, const QPoint& pos) { showRowMenu(pos, true); });
    row->show();
    return row;
}

void SentenceRowsView::syncRows() {
    // The flag is saved and restored, so a caller that already set it (refresh, afterRowCommand)
    // finds it still set afterwards.
    const bool wasSyncing = m_syncing;
    m_syncing = true;
    const size_t n = m_session.rowCount();
    while (m_rows.size() > n) {
        // The control may be the one whose menu is running: it goes once the event is done.
        SentenceRowEdit* row = m_rows.back();
        row->blockSignals(true);
        row->hide();
        row->deleteLater();
        m_rows.pop_back();
    }
    while (m_rows.size() < n) {
        // New controls are appended with their position as index.
        m_rows.push_back(makeRow(int(m_rows.size())));
    }
    for (size_t i = 0; i < n; ++i) {
        SentenceRowEdit* row = m_rows[i];
        row->setRowIndex(int(i));
        const QString text = QString::fromStdU16String(m_session.row(int(i)).text);
        // Text is rewritten only where it differs, so a matching row keeps its caret. A rewritten
        // row gets its caret at the end.
        if (row->toPlainText() != text) {
            row->setPlainText(text);
            row->moveCursor(QTextCursor::End);
        }
        // The current selection becomes the baseline that onRowTextChanged hands to the session
        // and restores when an edit is refused.
        row->rememberSelection();
    }
    recolour();
    m_syncing = wasSyncing;
    layoutRows();
}

void SentenceRowsView::recolour() {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // The played row takes the playing colour instead of its parity colour.
        m_rows[i]->setBackground(int(i) == m_playingRow ? playingColour() : rowColour(int(i)));
    }
    update();
}

int SentenceRowsView::clientWidth() const {
    // This is the width left of the scroll bar, never negative.
    return std::max(0, width() - m_scrollBar->sizeHint().width());
}

void SentenceRowsView::layoutRows() {
    // Re-entry is capped because resizing a row emits heightRequested and setRange can move the
    // value, and both call back here. Up to three nested passes run; deeper calls return.
    if (m_layoutDepth > 2) {
        return;  // a row's resize asks again; the outer pass measures after it
    }
    ++m_layoutDepth;
    // Rows fill the width to the right of the gutter, and are at least 1 pixel wide.
    const int w = std::max(1, clientWidth() - kGutterWidth);
    int y = -m_scroll;
    for (SentenceRowEdit* row : m_rows) {
        // The width is set first, so naturalHeight measures the text wrapped at the new width.
        if (row->width() != w) {
            row->resize(w, row->height());
        }
        // A row is at least one line plus 8 pixels high: with a line height of 16, an empty row is
        // 24.
        const int h = std::max(m_lineHeight + 8, row->naturalHeight());
        // Geometry is set only when it changes, which avoids resize events that would call back
        // here.
        if (row->geometry() != QRect(kGutterWidth, y, w, h)) {
            row->setGeometry(kGutterWidth, y, w, h);
        }
        y += h;
    }
    // Adding m_scroll back gives the content height, whatever the current scroll.
    const int total = y + m_scroll;
    // Scrolling can go one minimum row height past the last row. For example, 300 pixels of rows
    // in a 200-high window with line height 16 give a maximum of 124.
    const int maximum = std::max(0, total + m_lineHeight + 8 - height());
    if (m_scrollBar->maximum() != maximum) {
        m_scrollBar->setRange(0, maximum);  // may move the value, which lays out again
    }
    --m_layoutDepth;
    update();
}

int SentenceRowsView::rowsHeight() const {
    // The sum of the current row heights; the double-click handler uses it to find the empty area
    // below the rows.
    int h = 0;
    for (const SentenceRowEdit* row : m_rows) {
        h += row->height();
    }
    return h;
}

int SentenceRowsView::rowAt(int y) const {
    // Row geometry is in window coordinates, so y is taken as already scrolled. A y outside every
    // row, such as the empty area, gives -1.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const QRect g = m_rows[i]->geometry();
        if (y >= g.top() && y <= g.bottom()) {
            return int(i);
        }
    }
    return -1;
}

void SentenceRowsView::setScrollPosition(int y) {
    // The clamp keeps the request within the range that layoutRows last set.
    m_scrollBar->setValue(std::clamp(y, 0, m_scrollBar->maximum()));
}

session::RowSelection SentenceRowsView::activeSelection() const {
    // With no active row, the result is an empty selection.
    const SentenceRowEdit* row = rowEdit(m_session.activeIndex());
    return row ? row->selection() : session::RowSelection{};
}

void SentenceRowsView::refresh() {
    // Every control is replaced and deleted later, as in syncRows, so carets, highlight and scroll
    // all start fresh.
    m_syncing = true;
    for (SentenceRowEdit* row : m_rows) {
        row->blockSignals(true);
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_playingRow = -1;
    m_wheelAccumulator = 0;
    m_lastSelection = {};
    syncRows();
    // The flag is cleared only after syncRows, which restores it as it found it: set.
    m_syncing = false;
    setScrollPosition(0);
    if (SentenceRowEdit* row = rowEdit(m_session.activeIndex())) {
        row->setFocus();
    }
}

void SentenceRowsView::afterRowCommand() {
    // The flag stays set through the focus change, so onRowFocused does not activate the row a
    // second time.
    m_syncing = true;
    syncRows();
    const int active = m_session.activeIndex();
    if (SentenceRowEdit* row = rowEdit(active)) {
        row->setFocus();
        const QRect g = row->geometry();
        // An active row whose top is above the window, or less than one line from its bottom, is
        // scrolled to the top.
        if (g.top() < 0 || g.top() > height() - m_lineHeight) {
            setScrollPosition(m_scroll + g.top());
        }
    } else {
        // With no active row, the window keeps the focus itself.
        setFocus();
    }
    m_syncing = false;
    update();
    emit rowActivated(active);
}

void SentenceRowsView::switchTo(int index, bool focus) {
    // Only a real change of row reaches the session and emits rowActivated; index -1 leaves no row
    // active.
    if (index != m_session.activeIndex()) {
        m_session.activateRow(index, focus);
        emit rowActivated(index);
    }
    if (focus) {
        if (SentenceRowEdit* row = rowEdit(index)) {
            row->setFocus();
        } else {
            setFocus();
        }
    }
    update();
}

void SentenceRowsView::onRowFocused(int index) {
    if (m_syncing) {
        return;
    }
    // A row taking the focus becomes the active row; the focus stays where it is.
    switchTo(index, false);
}

void SentenceRowsView::onRowTextChanged(SentenceRowEdit* row) {
    if (m_syncing) {
        return;
    }
    const int index = row->rowIndex();
    const std::u16string text = row->toPlainText().toStdU16String();
    // Text that matches the session (for example after the refusal path rewrites the row) is not
    // an edit.
    if (text == m_session.row(index).text) {
        return;
    }
    // A text too long for a row (typed or pasted) is refused and taken back out of the control.
    if (!synthesis::checkRowTextLength(text, m_prompter) ||
        !m_session.editRowText(index, text, row->lastSelection())) {
        // On refusal, the session's text and the selection from before the change are put back.
        // Notifications are muted so the rewrite is not taken for an edit.
        m_syncing = true;
        row->setPlainText(QString::fromStdU16String(m_session.row(index).text));
        row->setSelection(row->lastSelection());
        m_syncing = false;
        return;
    }
    // textModified is emitted only for an edit the session took.
    emit textModified();
}

void SentenceRowsView::onRowSelectionChanged(SentenceRowEdit* row) {
    if (m_syncing) {
        return;
    }
    const session::RowSelection sel = row->selection();
    // For a bare caret, its line's top is converted to window coordinates; the check below scrolls
    // it when it is out of view.
    if (sel.start == sel.end) {
        const int top = row->cursorRect().top() + row->y();
        if (top < 0 || top > height() - m_lineHeight) {
            setScrollPosition(m_scroll + top);  // the caret's line to the top
        }
    } else {
        // The end of the selection that moved.
        QTextCursor moved(row->document());
        // The moving end is whichever end differs from the previous start. Extending right from a
        // caret at 5 (5–5 to 5–9) gives 9.
        moved.setPosition(sel.start == m_lastSelection.start ? sel.end : sel.start);
        const int top = row->cursorRect(moved).top() + row->y();
        // A selection being extended scrolls one line at a time, in the direction its moving end
        // leaves the view.
        if (top > height() - m_lineHeight) {
            setScrollPosition(m_scroll + m_lineHeight);
        } else if (top < 0) {
            setScrollPosition(m_scroll - m_lineHeight);
        }
    }
    // The selection is kept for the next comparison here, and in the row as the baseline for a
    // refused edit.
    m_lastSelection = sel;
    row->rememberSelection();
}

void SentenceRowsView::onRowHeightRequested(SentenceRowEdit*) {
    layoutRows();
}

void SentenceRowsView::setPlaybackHighlight(int row) {
    if (row == m_playingRow) {
        return;
    }
    const int before = m_playingRow;
    // The scroll position is saved when highlighting starts (going from -1 to a row) and restored
    // when it ends.
    if (before < 0 && row >= 0) {
        m_savedScroll = m_scroll;
    }
    m_playingRow = row;
    recolour();
    if (const SentenceRowEdit* edit = rowEdit(row)) {
        // The view follows the played row only when no row is active, scrolling it to the top once
        // it is off screen.
        if (m_session.activeIndex() < 0) {
            const int top = edit->y();
            if (top < 0 || top >= height()) {
                setScrollPosition(m_scroll + top);
            }
        }
    } else if (before >= 0) {
        setScrollPosition(m_savedScroll);
    }
}

bool SentenceRowsView::isCommandEnabled(int id) const {
    const SentenceRowEdit* active = rowEdit(m_session.activeIndex());
    switch (id) {
        case kCmdAddRow:
            return m_session.canAddRow();
        case kCmdInsertRow:
            return m_session.canInsertRow();
        case kCmdDeleteRow:
            return m_session.canDeleteRow();
        case kCmdUndoRows:
            return m_session.canUndoRows();
        case kCmdRedoRows:
            return m_session.canRedoRows();
        case kCmdCut:
        case kCmdCopy:
            // Clipboard commands need the active row's control. The dialogs and settings below are
            // disabled while playback runs. Fragment ids need a matching fragment.
            return active && active->textCursor().hasSelection();
        case kCmdPaste:
            return active && active->canPaste();
        case kCmdInsertReading:
        case kCmdInsertControl:
        case kCmdInsertNumeral:
        case kCmdInsertFixedSound:
        case kCmdSpeechSettings:
        case kCmdPauseSettings:
        case kCmdAddUserWord:
            return !m_session.playbackRunning();
        default:
            if (id >= kCmdFirstFragment && id <= kCmdLastFragment) {
                return active && m_fragments.findByCommand(id);
            }
            return false;
    }
}

// Dialogs and settings are enabled by isCommandEnabled but are not listed here, so the frame
// carries them out.
bool SentenceRowsView::ownsCommand(int id) {
    switch (id) {
        case kCmdAddRow:
        case kCmdInsertRow:
        case kCmdDeleteRow:
        case kCmdCopy:
        case kCmdCut:
        case kCmdPaste:
        case kCmdUndoRows:
        case kCmdRedoRows:
            return true;
        default:
            return id >= kCmdFirstFragment && id <= kCmdLastFragment;
    }
}

bool SentenceRowsView::handleCommand(int id) {
    SentenceRowEdit* active = rowEdit(m_session.activeIndex());
    switch (id) {
        case kCmdAddRow:
            // Adding a row is checked by the session, then against the row limit (which may
            // prompt), and only then carried out with the active row's selection.
            if (m_session.canAddRow() &&
                synthesis::checkRowsCanBeAdded(m_session.rowCount(), 1, m_prompter) &&
                m_session.addRow(activeSelection(), true)) {
                afterRowCommand();
                emit textModified();
            }
            return true;
        case kCmdInsertRow:
            if (m_session.canInsertRow() &&
                synthesis::checkRowsCanBeAdded(m_session.rowCount(), 1, m_prompter) &&
                m_session.insertRow(activeSelection())) {
                afterRowCommand();
                emit textModified();
            }
            return true;
        case kCmdDeleteRow:
            // Deleting asks first; answering No leaves the rows as they were.
            if (m_session.canDeleteRow() &&
                m_prompter.ask(session::kDeleteRowQuestion, platform::PromptButtons::YesNo,
                               platform::PromptIcon::Question) == platform::PromptAnswer::Yes &&
                m_session.deleteActiveRow(activeSelection())) {
                afterRowCommand();
                emit textModified();
            }
            return true;
        case kCmdUndoRows:
        case kCmdRedoRows: {
            const session::RowSelection now = activeSelection();
            const bool done =
                id == kCmdUndoRows ? m_session.undoRows(now) : m_session.redoRows(now);
            if (done) {
                afterRowCommand();
                // afterRowCommand put the caret at the end of any rewritten row. The selection the
                // session restored replaces it and becomes the baseline for the next edit.
                if (SentenceRowEdit* row = rowEdit(m_session.activeIndex())) {
                    m_syncing = true;
                    row->setSelection(m_session.restoredSelection());
                    row->rememberSelection();
                    m_syncing = false;
                }
                emit textModified();
            }
            return true;
        }
        case kCmdCut:
            if (active) {
                active->cut();
            }
            return true;
        case kCmdCopy:
            if (active) {
                active->copy();
            }
            return true;
        case kCmdPaste:
            // The change handler refuses a paste that makes the row too long. Without text on
            // the clipboard there is nothing to paste (Qt's paste must not see an empty one).
            if (active && active->canPaste()) {
                active->paste();
            }
            return true;
        default:
            break;
    }
    if (id >= kCmdFirstFragment && id <= kCmdLastFragment) {
        const text::Fragment* fragment = m_fragments.findByCommand(id);
        if (!fragment) {
            return false;
        }
        if (active) {
            // The fragment name is typed at the caret between full-width angle brackets. It passes
            // through the normal change handler, so the length check applies.
            active->insertPlainText(qs("＜") + QString::fromStdU16String(fragment->name) +
                                    qs("＞"));
        }
        return true;
    }
    return false;
}

QString SentenceRowsView::activeRowSelectedText() const {
    const SentenceRowEdit* row = rowEdit(m_session.activeIndex());
    if (!row) {
        return {};
    }
    // Qt returns line breaks in a selection as U+2029 paragraph separators, and these are turned
    // back into newlines.
    return row->textCursor().selectedText().replace(QChar(0x2029), QChar('\n'));
}

void SentenceRowsView::replaceActiveRowSelection(const QString& text) {
    // As typing: the change enters the row-list history, and a row that would grow too long
    // refuses it.
    if (SentenceRowEdit* row = rowEdit(m_session.activeIndex())) {
        row->setFocus();
        row->insertPlainText(text);
    }
}

void SentenceRowsView::fillRowMenu(QMenu& menu, bool fromRow) {
    // Keys are written as the menu bar writes them.
    auto add = [&](QMenu& into, int id, const char* text, const char* key = nullptr) {
        QString label = qs(text);
        if (key)
            label += QLatin1Char('\t') +
                     QKeySequence(QString::fromLatin1(key)).toString(QKeySequence::NativeText);
        QAction* a = into.addAction(label);
        a->setData(id);
        a->setEnabled(isCommandEnabled(id));
    };
    // The items and their order are those of the main menu's Edit menu, up to the inserts.
    add(menu, kCmdAddRow, "文字入力欄を追加する(&A)");
    add(menu, kCmdInsertRow, "文字入力欄を挿入する(&I)");
    add(menu, kCmdDeleteRow, "文字入力欄を削除する(&D)");
    menu.addSeparator();
    // Fragment items skip the helper and stay enabled on their own. The whole submenu is disabled
    // when the window's menu opens with no active row.
    QMenu* fragments = menu.addMenu(qs("非言語音"));
    for (const text::Fragment& f : m_fragments.entries()) {
        QAction* a = fragments->addAction(QString::fromStdU16String(f.name));
        a->setData(text::FragmentList::commandNumber(f.number));
    }
    fragments->setEnabled(fromRow || m_session.activeIndex() >= 0);
    menu.addSeparator();
    add(menu, kCmdUndoRows, "元に戻す(&U)", "Alt+Backspace");
    add(menu, kCmdRedoRows, "やり直し(&R)", "Alt+Ins");
    menu.addSeparator();
    add(menu, kCmdCut, "切り取り(&T)", "Ctrl+X");
    add(menu, kCmdCopy, "コピー(&C)", "Ctrl+C");
    add(menu, kCmdPaste, "貼り付け(&P)", "Ctrl+V");
    menu.addSeparator();
    add(menu, kCmdSpeechSettings, "音声合成の設定(&V)...");
    add(menu, kCmdPauseSettings, "ポーズ長さの設定(&S)...");
    add(menu, kCmdAddUserWord, "ユーザー辞書に単語を追加(&N)...");
    menu.addSeparator();
    add(menu, kCmdInsertReading, "読みを指定して入力(&Y)...");
    add(menu, kCmdInsertControl, "制御文字を入力(&L)...");
    add(menu, kCmdInsertNumeral, "数詞読みを指定して入力(&M)...");
    add(menu, kCmdInsertFixedSound, "定型音を入力(&E)...");
}

void SentenceRowsView::showRowMenu(const QPoint& globalPos, bool fromRow) {
    QMenu menu(this);
    fillRowMenu(menu, fromRow);
    const QAction* chosen = menu.exec(globalPos);
    // A dismissed menu returns null. Items without data, such as a submenu title, do nothing.
    if (!chosen || !chosen->data().isValid()) {
        return;
    }
    const int id = chosen->data().toInt();
    // Commands not carried out here, such as the dialogs and settings, are passed on to the frame.
    if (!handleCommand(id)) {
        emit commandRequested(id);
    }
}

void SentenceRowsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int active = m_session.activeIndex();
    // With no rows, the filler starts at the scroll offset.
    int bottom = -m_scroll;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const QRect g = m_rows[i]->geometry();
        // The gutter strip beside each row is one pixel narrower than the gutter, leaving room for
        // the line. The active row is marked; the others show their own background, so the played
        // row shows its colour there too.
        p.fillRect(0, g.top(), kGutterWidth - 1, g.height(),
                   int(i) == active ? activeGutterColour() : m_rows[i]->background());
        bottom = g.bottom() + 1;
    }
    // The area below the last row takes the colour the next row would have, so the alternation
    // carries on.
    p.fillRect(0, bottom, clientWidth(), height() - bottom, rowColour(int(m_rows.size())));
    p.setPen(gutterLineColour());
    p.drawLine(kGutterWidth - 1, 0, kGutterWidth - 1, height());
}

void SentenceRowsView::resizeEvent(QResizeEvent*) {
    // The scroll bar sits at the right edge, full height, and the rows are laid out in the width
    // left over.
    const int w = m_scrollBar->sizeHint().width();
    m_scrollBar->setGeometry(width() - w, 0, w, height());
    layoutRows();
}

void SentenceRowsView::wheelEvent(QWheelEvent* e) {
    turnWheel(e->angleDelta().y());
    e->accept();
}

void SentenceRowsView::turnWheel(int delta) {
    // The remainder carries over between calls. Positive deltas scroll up and negative ones scroll
    // down, one 16-pixel step per 120.
    m_wheelAccumulator += delta;
    while (m_wheelAccumulator >= kWheelNotch) {
        m_wheelAccumulator -= kWheelNotch;
        setScrollPosition(m_scroll - kWheelStep);
    }
    while (m_wheelAccumulator <= -kWheelNotch) {
        m_wheelAccumulator += kWheelNotch;
        setScrollPosition(m_scroll + kWheelStep);
    }
}

void SentenceRowsView::mousePressEvent(QMouseEvent* e) {
    // Only left clicks in the gutter switch rows; everything else goes to QWidget.
    if (e->button() != Qt::LeftButton || e->position().x() >= kGutterWidth) {
        QWidget::mousePressEvent(e);
        return;
    }
    const int index = rowAt(int(e->position().y()));
    if (index >= 0) {
        // The active row's gutter turns the rows off: the next play then plays them all.
        switchTo(index == m_session.activeIndex() ? -1 : index, true);
    }
}

void SentenceRowsView::mouseDoubleClickEvent(QMouseEvent* e) {
    // rowsHeight() - m_scroll is the bottom of the rows in window coordinates, so only a double
    // click below them adds a row.
    if (e->button() != Qt::LeftButton || int(e->position().y()) < rowsHeight() - m_scroll) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    if (m_session.canAddRow() &&
        synthesis::checkRowsCanBeAdded(m_session.rowCount(), 1, m_prompter) &&
        m_session.addRow(activeSelection(), false)) {
        afterRowCommand();
    }
    // The rows are laid out again whether or not a row was added.
    layoutRows();
}

void SentenceRowsView::contextMenuEvent(QContextMenuEvent* e) {
    // The window's own menu passes fromRow false, so its fragment submenu needs an active row.
    showRowMenu(e->globalPos(), false);
}

}  // namespace mirelva::text::ui
