/*
 * Builds the settings dialog as a tab sheet of settings pages over a button box, and separately
 * asks how widely a settings change should be resynthesized. Each page reports user edits through
 * its modified signal, which turns Apply on; Apply and OK both run every page's apply in tab
 * order, while Cancel closes without applying anything further. Once the dialog has closed, the
 * caller reads changes() and pluginFoldersChanged(), which collect the pages' changed flags. Those
 * flags persist across applies, so values written with Apply before a Cancel still show there.
 * askResynthesisScope is a standalone modal question that returns All, ActiveOnly or Cancel.
 */
#include "app/settings/SettingsDialog.h"

#include "app/DialogButtons.h"
#include "app/settings/SettingsPages.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace mirelva::app {

SettingsDialog::SettingsDialog(synthesis::SpeechEngine* engine, platform::Profile& settings,
                               const Folders& folders, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("初期設定"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    m_buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    m_buttons->button(QDialogButtonBox::Apply)->setText(QStringLiteral("適用(&A)"));
    // Apply starts disabled and is turned on only by a page's modified signal.
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
    layout->addWidget(m_buttons);

    // Without an engine m_speech stays null; the loop below skips the null entry, so the pauses
    // page becomes the first tab.
    if (engine)
        m_speech = new SpeechSettingsPage(*engine, settings, m_tabs);
    m_pauses = new PauseSettingsPage(settings, m_tabs);
    m_movie = new MovieSettingsPage(settings, folders.movies, m_tabs);
    // Re-emitted as the dialog's moviesApplied from the movie page's apply, so it fires on both
    // Apply and OK.
    connect(m_movie, &MovieSettingsPage::applied, this, &SettingsDialog::moviesApplied);
    m_plugins = new PluginFoldersPage(settings, m_tabs);
    m_voice = new VoiceDictionaryPage(settings, folders.dic, m_tabs);
    const std::pair<SettingsPage*, const char*> pages[] = {{m_speech, "音声合成"},
                                                           {m_pauses, "ポーズ長"},
                                                           {m_movie, "ムービー設定"},
                                                           {m_plugins, "VST"},
                                                           {m_voice, "音声種類"}};
    for (const auto& [page, title] : pages) {
        if (!page)
            continue;
        m_tabs->addTab(page, QString::fromUtf8(title));
        // Any page's edit turns Apply on; the button does not track which page changed.
        connect(page, &SettingsPage::modified, this,
                [this] { m_buttons->button(QDialogButtonBox::Apply)->setEnabled(true); });
    }

    connect(m_buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] {
        applyPages();
        // Disabling comes after applyPages because the speech page's apply emits modified itself,
        // which would otherwise leave Apply enabled.
        m_buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
    });
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        applyPages();
        // Pages are applied before accept(), so by the time result() is Accepted every page has
        // written its values.
        accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Indexes by the Page enum rather than by tab position, so the right page is found even when the
// speech tab is absent; asking for the speech page without an engine leaves the current tab as it
// is.
void SettingsDialog::showPage(Page page) {
    QWidget* pages[] = {m_speech, m_pauses, m_movie, m_plugins, m_voice};
    if (QWidget* widget = pages[page])
        m_tabs->setCurrentWidget(widget);
}

void SettingsDialog::applyPages() {
    for (int i = 0; i < m_tabs->count(); ++i)
        static_cast<SettingsPage*>(m_tabs->widget(i))->apply();
}

session::EditorSession::SettingsChanges SettingsDialog::changes() const {
    session::EditorSession::SettingsChanges changes;
    // Reports OK only once the dialog has been accepted, so this is meant to be read after it
    // closes.
    changes.accepted = result() == QDialog::Accepted;
    if (m_speech) {
        // The speech page ORs its flags over every apply, so a change applied earlier stays
        // reported even if a later apply found nothing new; without an engine, modes and params
        // keep the values SettingsChanges starts with.
        changes.modes = m_speech->changes().modes;
        changes.params = m_speech->changes().params;
    }
    changes.pauses = m_pauses->changed();
    changes.dictionary = m_voice->changed();
    return changes;
}

bool SettingsDialog::pluginFoldersChanged() const {
    return m_plugins->changed();
}

session::ResynthesisScope askResynthesisScope(bool fromText, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(fromText ? QStringLiteral("再合成の設定") : QStringLiteral("変更の設定"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* all = new QRadioButton(fromText ? QStringLiteral("すべての文章を再合成する...")
                                          : QStringLiteral("すべての文章に反映"),
                                 &dialog);
    auto* active = new QRadioButton(fromText ? QStringLiteral("アクティブな文章のみ再合成する...")
                                             : QStringLiteral("アクティブな文章のみに反映"),
                                    &dialog);
    // All rows is preselected, so pressing OK straight away gives All.
    all->setChecked(true);
    layout->addWidget(all);
    layout->addWidget(active);
    layout->addWidget(okCancelButtons(&dialog));
    // Any way of closing other than acceptance, including the window's close button, yields
    // Cancel.
    if (dialog.exec() != QDialog::Accepted)
        return session::ResynthesisScope::Cancel;
    return all->isChecked() ? session::ResynthesisScope::All
                            : session::ResynthesisScope::ActiveOnly;
}

}  // namespace mirelva::app
