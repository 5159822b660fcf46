/*
 * Builds and runs one plug-in's floating window. The constructor lays out a toolbar of drawn
 * buttons and a program-name box, then puts the plug-in's embedded editor or the generic editor
 * below it and sizes the window around that body. Toolbar clicks and menu choices change the
 * instance's program or load and save .fxp/.fxb files, and after each change the name is read back
 * and the generic editor refreshed. A 200 ms timer watches the instance's change counter so
 * programs changed elsewhere also update the name. Closing only emits closed; deleting the window
 * is left to whoever receives that signal.
 */
#include "vsthost/ui/PluginWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

#include "controls/ImageSwitch.h"
#include "platform/Prompter.h"
#include "vsthost/BankFile.h"
#include "vsthost/PluginInstance.h"
#include "vsthost/ui/GenericPluginEditor.h"
#include "vsthost/ui/PluginEditorView.h"

namespace mirelva::vsthost::ui {

namespace {

// Menu items with an index of 501 or more stay disabled.
constexpr int kMaxProgramCommands = 501;  // programs 0..500 can be chosen from the menu
const QColor kToolbarColour(61, 58, 63);

enum class Glyph { Previous, Next, Load, Save };

// A toolbar button's picture, drawn in code.
QPixmap buttonPicture(Glyph glyph, QSize size, qreal ratio) {
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel outline falls on whole pixels and is not clipped at the
    // edges.
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    p.setPen(QColor(30, 28, 32));
    p.setBrush(QColor(150, 146, 154));
    p.drawRoundedRect(r, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 26, 30));
    QPainterPath path;
    const double cx = r.center().x(), cy = r.center().y();
    switch (glyph) {
        case Glyph::Previous:
            path.moveTo(cx + 2.5, cy - 4);
            path.lineTo(cx - 2.5, cy);
            path.lineTo(cx + 2.5, cy + 4);
            break;
        case Glyph::Next:
            path.moveTo(cx - 2.5, cy - 4);
            path.lineTo(cx + 2.5, cy);
            path.lineTo(cx - 2.5, cy + 4);
            break;
        case Glyph::Load:  // an arrow up out of a tray
            path.moveTo(cx, cy - 4);
            path.lineTo(cx + 3.5, cy);
            path.lineTo(cx - 3.5, cy);
            // The arrow's stem is a separate rectangle added to the same path, so it is filled
            // together with the triangle.
            path.addRect(QRectF(cx - 1, cy, 2, 3));
            break;
        case Glyph::Save:  // an arrow down into a tray
            path.moveTo(cx, cy + 4);
            path.lineTo(cx + 3.5, cy);
            path.lineTo(cx - 3.5, cy);
            path.addRect(QRectF(cx - 1, cy - 3, 2, 3));
            break;
    }
    p.drawPath(path);
    return picture;
}

QString dialogFolder(const PluginInstance& instance) {
    return QString::fromStdU16String(instance.fileDialogFolder);
}

}  // namespace

PluginWindow::PluginWindow(PluginInstance& instance, int slot, platform::Prompter& prompter,
                           QWidget* owner)
    : QWidget(owner,
              Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_instance(instance),
      m_prompter(prompter),
      m_owner(owner) {
    setObjectName(QStringLiteral("PluginWindow"));
    // Closing must not delete the window, because the closed signal's receiver decides when it
    // goes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Example: slot 2 with the name "Synth" gives the title " 3 : Synth".
    setWindowTitle(QStringLiteral(" %1 : %2")
                       .arg(slot + 1)
                       .arg(QString::fromStdU16String(instance.displayName)));
    buildToolbar();

    QSize body;
    // The plug-in's own editor is used only when the plug-in reports one and the platform can
    // embed it; otherwise the generic editor is used.
    const bool ownEditor =
        (instance.flags() & effFlagsHasEditor) != 0 && PluginEditorView::embeddingAvailable();
    if (ownEditor) {
        m_view = new PluginEditorView(instance, this);
        m_view->move(0, kToolbarHeight);
        connect(m_view, &PluginEditorView::resizeRequested, this,
                [this](QSize size) { fitView(size); });
        // open() can emit resizeRequested while it runs, so the connection above is made before
        // the call.
        body = m_view->open();
        if (body.isEmpty())
            body = QSize(kMinimumWidth, 200);  // a plug-in that names no size
    } else {
        m_generic = new GenericPluginEditor(instance, this);
        m_generic->move(0, kToolbarHeight);
        body = m_generic->size();
    }
    // Set once an editor exists; the destructor sets it back to 0.
    m_instance.editorOpen = 1;
    placeOverOwner(body);
    // The window may be wider than the body because of kMinimumWidth, so the view is stretched to
    // the full width.
    if (m_view)
        m_view->resize(width(), body.height());

    // The change counter is polled instead of being pushed, so program changes made through other
    // paths also show up within about 200 ms.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_instance.changeCounter() != m_lastChangeCount) {
            refreshProgramName();
            m_lastChangeCount = m_instance.changeCounter() & 0xffff;
        }
    });
    m_timer.start(200);
    // refreshProgramName does nothing until this is set, so it cannot run before the toolbar and
    // the editor exist.
    m_ready = true;
    refreshProgramName();
}

PluginWindow::~PluginWindow() {
    m_timer.stop();
    // The plug-in's editor closes before the window goes (effEditClose in the view).
    delete m_view;
    m_view = nullptr;
    m_instance.editorOpen = 0;
}

void PluginWindow::buildToolbar() {
    const qreal ratio = devicePixelRatioF();
    const struct {
        int id;
        Glyph glyph;
        QRect rect;
    } buttons[] = {{kPreviousProgram, Glyph::Previous, {168, 7, 14, 15}},
                   {kNextProgram, Glyph::Next, {183, 7, 14, 15}},
                   {kLoadBank, Glyph::Load, {253, 9, 11, 11}},
                   {kSaveBank, Glyph::Save, {268, 9, 11, 11}},
                   {kLoadProgram, Glyph::Load, {313, 9, 11, 11}},
                   {kSaveProgram, Glyph::Save, {328, 9, 11, 11}}};
    for (const auto& b : buttons) {
        const QPixmap picture = buttonPicture(b.glyph, b.rect.size(), ratio);
        auto* button = new controls::ImageSwitch(b.id, picture, picture, this);
        button->setObjectName(QStringLiteral("button%1").arg(b.id));
        button->setGeometry(b.rect);
        connect(button, &controls::ImageSwitch::toggled, this,
                [this](int id, bool, bool) { buttonPressed(id); });
    }
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("programName"));
    m_nameEdit->setGeometry(nameBox());
    // The name editor accepts at most 24 characters and stays hidden until startRenaming shows it.
    m_nameEdit->setMaxLength(24);
    m_nameEdit->hide();
    connect(m_nameEdit, &QLineEdit::returnPressed, this, [this] { finishRenaming(); });
}

QWidget* PluginWindow::toolbarButton(Button button) const {
    return findChild<QWidget*>(QStringLiteral("button%1").arg(int(button)));
}

void PluginWindow::placeOverOwner(QSize body) {
    // The window is never narrower than kMinimumWidth, and its height is the toolbar plus the
    // body.
    const int width = std::max(body.width(), kMinimumWidth);
    setFixedSize(width, kToolbarHeight + body.height());
    if (!m_owner)
        return;
    // Centred over the owner's client area, kept on its screen.
    const QRect client(m_owner->mapToGlobal(QPoint(0, 0)), m_owner->size());
    // Example: an owner at (100, 100) sized 800×600 and a 467×103 window give x = 100 + 333/2 =
    // 266 and y = 100 + 497/2 = 348, using integer halves.
    moveOnScreen(QPoint(client.x() + (client.width() - width) / 2,
                        client.y() + (client.height() - height()) / 2),
                 m_owner->screen());
}

void PluginWindow::moveOnScreen(QPoint at, const QScreen* screen) {
    if (screen) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is inclusive. The std::max keeps the upper bound at or above the lower
        // one when the window is wider or taller than the area, so std::clamp always gets a valid
        // range. Example: an area spanning 0 to 1919 and a width of 467 allow x up to 1452.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(at);
}

void PluginWindow::fitView(QSize size) {
    // Only an embedded editor is resized, and an empty size is ignored.
    if (!m_view || size.isEmpty())
        return;
    setFixedSize(std::max(size.width(), kMinimumWidth), kToolbarHeight + size.height());
    m_view->resize(width(), size.height());
}

void PluginWindow::refreshProgramName() {
    if (!m_ready)
        return;
    const int current = m_instance.getProgram();
    // A negative program number keeps the last name shown.
    if (current >= 0)
        m_programName = QString::fromStdU16String(m_instance.getProgramName(current));
    update(nameBox());
}

void PluginWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect toolbar(0, 0, width(), kToolbarHeight);
    p.fillRect(toolbar, kToolbarColour);
    QLinearGradient shine(0, 0, 0, kToolbarHeight);
    shine.setColorAt(0, QColor(84, 80, 88));
    shine.setColorAt(1, QColor(52, 49, 54));
    p.fillRect(toolbar.adjusted(0, 0, 0, -1), shine);
    p.setPen(QColor(30, 28, 32));
    p.drawLine(0, kToolbarHeight - 1, width(), kToolbarHeight - 1);
    // The program name's box and the captions of the two file pairs.
    p.fillRect(nameBox(), QColor(214, 218, 206));
    p.setPen(QColor(30, 28, 32));
    p.drawRect(nameBox().adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.drawText(nameBox().adjusted(4, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
               fontMetrics().elidedText(m_programName, Qt::ElideRight, nameBox().width() - 6));
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.75);
    p.setFont(small);
    p.setPen(QColor(190, 186, 194));
    p.drawText(QRect(205, 7, 46, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("BANK"));
    p.drawText(QRect(283, 7, 28, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("PRG"));
}

void PluginWindow::mousePressEvent(QMouseEvent* event) {
    // Clicks below the toolbar belong to the editor area and get the default handling.
    if (event->position().y() >= kToolbarHeight)
        return QWidget::mousePressEvent(event);
    // Any click on the toolbar ends a rename in progress without saving it.
    hideRenaming();
    if (!nameBox().contains(event->position().toPoint()))
        return;
    if (event->button() == Qt::LeftButton)
        showProgramMenu();
    else if (event->button() == Qt::RightButton)
        startRenaming();
}

void PluginWindow::closeEvent(QCloseEvent* event) {
    // The window is only hidden here; the receiver of closed decides when it is deleted.
    event->accept();
    emit closed(this);
}

void PluginWindow::showProgramMenu() {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("programMenu"));
    // A plug-in that is not loaded gets an empty menu.
    const int count = m_instance.isLoaded() ? m_instance.numPrograms() : 0;
    const int current = m_instance.getProgram();
    for (int i = 0; i < count; ++i) {
        const std::u16string name = m_instance.getProgramName(i);
        QAction* item = menu.addAction(QString::fromStdU16String(name));
        item->setCheckable(true);
        // The current program is checked; its data holds the program index that setProgram
        // receives.
        item->setChecked(i == current);
        item->setData(i);
        // Programs past the menu's command range are shown but cannot be chosen.
        item->setEnabled(i < kMaxProgramCommands);
    }
    // The menu opens just inside the name box's top-left corner, in global coordinates.
    const QPoint at = mapToGlobal(nameBox().topLeft() + QPoint(3, 3));
    QAction* chosen = menu.exec(at);
    // exec() returns null when the menu is dismissed, and then nothing changes.
    if (chosen)
        setProgram(chosen->data().toInt());
}

void PluginWindow::setProgram(int program) {
    if (m_instance.isLoaded()) {
        m_instance.setProgram(program);
        // idle() runs right after the change, before the name and parameters are read back.
        m_instance.idle();
    }
    refreshProgramName();
    if (m_generic)
        m_generic->refresh();
}

void PluginWindow::startRenaming() {
    m_nameEdit->setText(m_programName);
    // The cursor goes to the end of the current name.
    m_nameEdit->setCursorPosition(m_nameEdit->text().size());
    m_nameEdit->show();
    m_nameEdit->setFocus();
}

void PluginWindow::finishRenaming() {
    const int current = m_instance.getProgram();
    // The typed text goes to the current program, read at the moment Return is pressed.
    m_instance.setProgramName(current, m_nameEdit->text().toStdU16String());
    refreshProgramName();
    m_nameEdit->hide();
    // Focus returns to the window once the editor is hidden.
    if (!hasFocus())
        setFocus();
}

void PluginWindow::hideRenaming() {
    if (m_nameEdit->isVisible())
        m_nameEdit->hide();
}

void PluginWindow::buttonPressed(int id) {
    hideRenaming();
    // Read before the switch; only the program buttons use it.
    const int current = m_instance.getProgram();
    switch (id) {
        case kLoadProgram:
        case kLoadBank:
            loadFile(id == kLoadBank);
            break;
        case kSaveProgram:
        case kSaveBank:
            saveFile(id == kSaveBank);
            break;
        case kPreviousProgram:
            // Example: from program 0, Previous stays at 0.
            setProgram(std::max(current - 1, 0));
            break;
        case kNextProgram: {
            const int count = m_instance.isLoaded() ? m_instance.numPrograms() : 0;
            if (count > 0)
                setProgram(std::min(current + 1, count - 1));
            break;
        }
        default:
            break;
    }
}

void PluginWindow::loadFile(bool bank) {
    const QString path =
        QFileDialog::getOpenFileName(this,
                                     bank ? QStringLiteral("バンクファイルを開く")
                                          : QStringLiteral("インストゥルメントファイルを開く"),
                                     dialogFolder(m_instance),
                                     bank ? QStringLiteral("バンクファイル(*.fxb)")
                                          : QStringLiteral("インストゥルメントファイル(*.fxp)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    const std::string file = path.toStdString();
    const int result = bank ? readBankFile(file, m_instance) : readProgramFile(file, m_instance);
    // A result that matches none of these three codes shows no message.
    if (result == kFxOpenError)
        m_prompter.message("ファイルオープンエラー。");
    else if (result == kFxWrongKind)
        m_prompter.message("バージョンが違います。");
    else if (result == kFxOtherPlugin)
        m_prompter.message("指定のファイルは別のVSTインストゥルメントのファイルです。");
    // The folder is remembered with a trailing slash whatever the read's result, and the next file
    // dialog opens there.
    m_instance.fileDialogFolder = QFileInfo(path).absolutePath().toStdU16String() + u"/";
    refreshProgramName();
    if (m_generic)
        m_generic->refresh();
    // A loaded bank or program can change the name, the parameters and the whole window's
    // contents, so everything is repainted.
    update();
}

void PluginWindow::saveFile(bool bank) {
    // A dialog object is used instead of the static helper, so the accept mode and the default
    // suffix can be set.
    QFileDialog dialog(this,
                       bank ? QStringLiteral("バンクファイルの保存")
                            : QStringLiteral("インストゥルメントファイルの保存"),
                       dialogFolder(m_instance),
                       bank ? QStringLiteral("バンクファイル(*.fxb)")
                            : QStringLiteral("インストゥルメントファイル(*.fxp)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A typed name without the extension gets it (and the overwrite question sees it).
    dialog.setDefaultSuffix(bank ? QStringLiteral("fxb") : QStringLiteral("fxp"));
    // A cancelled dialog, or one that returns no file, writes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().front();
    const std::string file = path.toStdString();
    const int result = bank ? writeBankFile(file, m_instance) : writeProgramFile(file, m_instance);
    if (result != kFxOk)
        m_prompter.message("ファイル書き込みエラー。");
    // The folder is remembered even when the write fails.
    m_instance.fileDialogFolder = QFileInfo(path).absolutePath().toStdU16String() + u"/";
}

}  // namespace mirelva::vsthost::ui
