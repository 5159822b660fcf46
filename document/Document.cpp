/*
 * Carries out the document commands on the shared ProjectParts. Loading is chosen by extension in
 * loadFile, and every project write goes through writeProjectTo. saveProcedure is the common step
 * of save and of the Yes answer in newDocument, and it asks for a path only when the document has
 * none. After a successful load, takeLoaded decides whether the file becomes the current path;
 * after a failed open the document is left untitled. The recent list is read from the settings at
 * construction and written back by RecentFiles itself.
 */
#include "document/Document.h"

#include <sys/stat.h>

#include "document/TextImport.h"
#include "platform/Profile.h"
#include "platform/Prompter.h"
#include "session/EditorSession.h"
#include "vsthost/EffectHost.h"

namespace mirelva::document {

namespace {

constexpr const char* kRecentSection = "MirelvaTalk";

std::string recentKey(int index) {
    return "MRUFile" + std::to_string(index);
}

// True only for an existing regular file. A folder, or a path stat cannot reach, counts as absent,
// so confirmOverwrite lets the write go on without asking.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Only the last path component is looked at. For example, "/a.b/name" gets the extension added,
// while "name.TLK" is kept as it is.
std::string withDefaultExtension(const std::string& path, const std::string& extension) {
    return lowerExtension(path).empty() ? path + extension : path;
}

std::string lowerExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name, so it is no extension. A trailing dot
    // yields ".", and a name like ".hidden" yields ".hidden".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot);
    // Only ASCII letters are lowered; other bytes, such as UTF-8 sequences, pass through
    // unchanged.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

RecentFiles::RecentFiles(platform::Profile* settings) : m_settings(settings) {}

void RecentFiles::read() {
    // Without a settings store, every entry becomes empty.
    for (int i = 0; i < kCount; ++i)
        m_entries[std::size_t(i)] =
            m_settings ? m_settings->readString(kRecentSection, recentKey(i), "") : "";
}

void RecentFiles::write() {
    if (!m_settings)
        return;
    for (int i = 0; i < kCount; ++i)
        m_settings->writeString(kRecentSection, recentKey(i), m_entries[std::size_t(i)]);
}

void RecentFiles::add(const std::string& path) {
    // used runs before any early return, so it is also told when the path is already first.
    if (used)
        used(path);
    // When the path is already the newest entry, nothing moves, nothing is written and changed
    // does not run.
    if (m_entries[0] == path)
        return;
    // An entry found further down rotates to the front and the ones before it shift down by one,
    // e.g. [A,B,C,D] with C gives [C,A,B,D]; the settings are not written on this path.
    for (int i = 1; i < kCount; ++i) {
        if (m_entries[std::size_t(i)] == path) {
            for (int j = i; j > 0; --j)
                m_entries[std::size_t(j)] = m_entries[std::size_t(j - 1)];
            m_entries[0] = path;
            if (changed)
                changed();
            return;
        }
    }
    // A new path pushes every entry down and drops entry 3, e.g. [A,B,C,D] with E gives [E,A,B,C].
    for (int j = kCount - 1; j > 0; --j)
        m_entries[std::size_t(j)] = m_entries[std::size_t(j - 1)];
    m_entries[0] = path;
    write();
    if (changed)
        changed();
}

void RecentFiles::remove(int index) {
    // Out-of-range indexes are ignored. Removing index 1 from [A,B,C,D] gives [A,C,D,""].
    if (index < 0 || index >= kCount)
        return;
    for (int j = index; j + 1 < kCount; ++j)
        m_entries[std::size_t(j)] = m_entries[std::size_t(j + 1)];
    m_entries[kCount - 1].clear();
    write();
    if (changed)
        changed();
}

std::string RecentFiles::menuText(int index) const {
    // at() throws std::out_of_range for an index outside 0..3. The text is the part after the last
    // slash, or the whole entry when it has none.
    const std::string& path = m_entries.at(std::size_t(index));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool confirmOverwrite(const std::string& path, platform::Prompter& prompter) {
    // The question is asked only when a regular file exists, and any answer other than OK refuses
    // the write.
    return !isRegularFile(path) ||
           prompter.ask(kOverwriteQuestion, platform::PromptButtons::OkCancel,
                        platform::PromptIcon::Question) == platform::PromptAnswer::Ok;
}

ProjectDocument::ProjectDocument(Services services)
    : m_services(std::move(services)), m_recent(m_services.settings) {
    m_recent.read();
}

bool ProjectDocument::modified() const {
    // The modified state lives in the session, not in this object.
    return m_services.parts.session->isDocumentModified();
}

void ProjectDocument::clearModified() {
    session::EditorSession& session = *m_services.parts.session;
    session.setTextModified(false);
    for (int i = 0; i < static_cast<int>(session.rowCount()); ++i)
        session.setRowPitchEdited(i, false);
}

void ProjectDocument::setPath(const std::string& path) {
    m_path = path;
    if (m_services.titleChanged)
        m_services.titleChanged();
}

bool ProjectDocument::askDiscard() {
    // Returns true without asking when nothing is modified; otherwise only a Yes lets the caller
    // discard.
    return !modified() ||
           m_services.prompter->ask(kDiscardAndOpenQuestion, platform::PromptButtons::YesNo,
                                    platform::PromptIcon::Question) == platform::PromptAnswer::Yes;
}

void ProjectDocument::newDocument() {
    // A modified document asks first. Cancel stops, No discards, and Yes saves through
    // saveProcedure, stopping if that save is cancelled or fails (a failure is reported).
    if (modified()) {
        const platform::PromptAnswer answer =
            m_services.prompter->ask(kSaveChangesQuestion, platform::PromptButtons::YesNoCancel,
                                     platform::PromptIcon::Question);
        if (answer == platform::PromptAnswer::Cancel)
            return;
        if (answer == platform::PromptAnswer::Yes) {
            const SaveOutcome outcome = saveProcedure();
            if (outcome.cancelled)
                return;
            if (!outcome.saved) {
                reportSaveFailure();
                return;
            }
        }
    }
    ProjectParts& parts = m_services.parts;
    parts.session->clearRows();
    // The mixer slots are emptied here, while the voice slots are left to
    // reloadDefaultVoiceEffects. Without a host, the slots stay as they are.
    if (parts.host) {
        for (int i = 0; i < kProjectMixerSlots; ++i)
            parts.host->loadMixerSlot(i, vsthost::kNoPlugin, {}, vsthost::kAnyUniqueId);
    }
    if (parts.mixer)
        parts.mixer->set(1.0f);
    if (m_services.reloadDefaultVoiceEffects)
        m_services.reloadDefaultVoiceEffects();
    clearModified();
    setPath({});
}

void ProjectDocument::open() {
    if (!askDiscard())
        return;
    const std::optional<std::string> path =
        m_services.dialogs ? m_services.dialogs->openFile() : std::nullopt;
    if (!path)
        return;
    // A failed load may have left rows in the session. Clearing the flags and the path keeps a
    // later save from writing them over the file that failed.
    if (loadFile(*path)) {
        takeLoaded(*path);
    } else {
        clearModified();
        setPath({});
    }
}

bool ProjectDocument::restoreRecovery(const std::string& copy) {
    // Damaged is accepted as well as Loaded so that whatever could be read comes back. The text
    // flag is then set so that a close or new command asks to save; other outcomes return false
    // with the flags cleared.
    const ProjectLoad result = loadProject(copy, m_services.parts);
    clearModified();
    setPath({});
    if (result != ProjectLoad::Loaded && result != ProjectLoad::Damaged)
        return false;
    m_services.parts.session->setTextModified(true);
    return true;
}

void ProjectDocument::takeLoaded(const std::string& path) {
    clearModified();
    // The comparison is done in lower case, so "NOTES.TXT" also counts as an imported text.
    if (lowerExtension(path) != ".txt") {
        setPath(path);
        return;
    }
    // The imported text is not in any project yet: the next save asks for a name instead of
    // writing over the project that was open, and closing asks first.
    m_services.parts.session->setTextModified(true);
    setPath({});
}

ProjectDocument::SaveOutcome ProjectDocument::saveProcedure() {
    SaveOutcome outcome;
    std::string path = m_path;
    // A document that has a path is written there without the overwrite question. Only an untitled
    // one gets the dialog and the question, and either can cancel; saved false with cancelled
    // false means the write failed.
    if (path.empty()) {
        const std::optional<std::string> chosen =
            m_services.dialogs ? m_services.dialogs->saveFile(false) : std::nullopt;
        if (!chosen || !confirmOverwrite(*chosen, *m_services.prompter)) {
            outcome.cancelled = true;
            return outcome;
        }
        path = *chosen;
    }
    outcome.saved = writeProjectTo(path);
    return outcome;
}

void ProjectDocument::save() {
    const SaveOutcome outcome = saveProcedure();
    // A cancelled save says nothing; only a write failure is reported.
    if (!outcome.saved && !outcome.cancelled)
        reportSaveFailure();
}

void ProjectDocument::saveAs() {
    const std::optional<std::string> chosen =
        m_services.dialogs ? m_services.dialogs->saveFile(true) : std::nullopt;
    if (!chosen || !confirmOverwrite(*chosen, *m_services.prompter))
        return;
    // The chosen path becomes current before the write and stays current if the write fails.
    setPath(*chosen);
    // A failed save is reported here as well: the user must know the work is not on disk.
    if (!writeProjectTo(*chosen))
        reportSaveFailure();
}

void ProjectDocument::reportSaveFailure() {
    // A path that is no file to write over is named; any other failure gets the usual text.
    if (m_saveRefusal != platform::WriteRefusal::None)
        m_services.prompter->message(writeRefusalMessage(m_savePath, m_saveRefusal),
                                     platform::PromptIcon::Error);
    else
        m_services.prompter->message(kSaveErrorMessage, platform::PromptIcon::Error);
}

bool ProjectDocument::writeProjectTo(const std::string& path) {
    // The target is recorded and writeProject receives m_saveRefusal, so reportSaveFailure can
    // describe this attempt. The recent list, flags and path change only on success.
    m_savePath = path;
    if (!writeProject(path, m_services.parts, &m_saveRefusal))
        return false;
    m_recent.add(path);
    clearModified();
    setPath(path);
    return true;
}

bool ProjectDocument::loadFile(const std::string& path) {
    const std::string extension = lowerExtension(path);
    // A text import returns importText's answer and does not enter the recent list.
    if (extension == ".txt")
        return importText(path, *m_services.parts.session, *m_services.prompter);
    if (extension != ".tlk") {
        m_services.prompter->message(kUnknownFileMessage);
        return false;
    }
    // A damaged or cut-short project keeps what could be read but counts as not loaded, so it
    // does not become the current file and a save cannot overwrite it with the part that was
    // read. A file that is no project at all is not written over either.
    OverlongRow overlong;
    switch (loadProject(path, m_services.parts, &overlong)) {
        case ProjectLoad::Loaded:
        // An empty file counts as loaded (an empty document) and, like a project, enters the
        // recent list.
        case ProjectLoad::Empty:
            break;
        case ProjectLoad::RowTooLong:
            m_services.prompter->message(overlongRowMessage(path, overlong));
            return false;
        case ProjectLoad::Foreign:
            m_services.prompter->message(kUnknownFileMessage);
            return false;
        case ProjectLoad::NotAFile:
            m_services.prompter->message(
                fileReadMessage(path, platform::FileReadError::NotRegularFile));
            return false;
        case ProjectLoad::TooLarge:
            m_services.prompter->message(fileReadMessage(path, platform::FileReadError::TooLarge));
            return false;
        // The remaining outcomes, such as CannotOpen, Damaged and TooManyRows, fail without a
        // message of their own here.
        default:
            return false;
    }
    m_recent.add(path);
    return true;
}

void ProjectDocument::openRecent(int index) {
    // An empty entry or a bad index does nothing, before any question is asked.
    if (index < 0 || index >= RecentFiles::kCount || m_recent.entries()[std::size_t(index)].empty())
        return;
    if (!askDiscard())
        return;
    // The path is copied rather than referenced, because the add in loadFile and the remove below
    // both shift the entries.
    const std::string path = m_recent.entries()[std::size_t(index)];
    if (loadFile(path)) {
        takeLoaded(path);
        return;
    }
    // After any message from loadFile, the general load error follows, and the failing entry is
    // dropped from the list.
    m_services.prompter->message(kLoadErrorMessage, platform::PromptIcon::Error);
    m_recent.remove(index);
    setPath({});
}

bool ProjectDocument::openWithPrompt(const std::string& path) {
    // Returns whether the file was taken. A refused discard returns false without touching the
    // document.
    if (!askDiscard())
        return false;
    if (!loadFile(path)) {
        clearModified();
        setPath({});
        return false;
    }
    takeLoaded(path);
    return true;
}

}  // namespace mirelva::document
