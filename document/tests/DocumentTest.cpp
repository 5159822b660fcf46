// The document commands, the recent-file list and the text import.
#include "document/Document.h"

#include <gtest/gtest.h>

#include <deque>

#include "document/TextImport.h"
#include "document/testing/DocumentFixture.h"
#include "platform/Profile.h"
#include "platform/Text.h"

namespace mirelva::document {
namespace {

using platform::PromptAnswer;
using testsupport::DocumentFixture;

class ScriptedDialogs : public FileDialogs {
  public:
    std::optional<std::string> openFile() override { return next(); }
    std::optional<std::string> saveFile(bool saveAs) override {
        saveAsAsked.push_back(saveAs);
        return next();
    }
    std::deque<std::optional<std::string>> answers;
    std::vector<bool> saveAsAsked;

  private:
    std::optional<std::string> next() {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(TextImportTest, EncodingsLengthsAndRoundTrip) {
    const std::string aCp932 = platform::utf16ToCp932(u"あ");
    const struct {
        const char* what;
        std::string bytes;
        std::u16string row;
        bool message;
    } cases[] = {
        {"empty file", "", u"", false},
        {"CP932 lines stay in one row", platform::utf16ToCp932(u"一行目\r\n二行目"),
         u"一行目\r\n二行目", false},
        {"1799 characters", repeat(aCp932, 1799), std::u16string(1799, u'あ'), false},
        {"1800 characters", repeat(aCp932, 1800), u"", true},
        {"UTF-8", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF", u"こんにちは",
         false},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF"
         "abc",
         u"abc", false},
        {"UTF-16LE with its mark", std::string("\xFF\xFE\x42\x30\x44\x30", 6), u"あい", false},
        {"a zero byte inside", std::string("ab\0cd", 5), u"", true},
        {"CP932 bytes that do not come back", "\x81", u"", true},
    };
    DocumentFixture doc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        doc.prompter.clear();
        doc.session->setRowText(0, u"前の文章");
        const std::string path = doc.folder.write("import.txt", c.bytes);
        ASSERT_TRUE(importText(path, *doc.session, doc.prompter));
        EXPECT_EQ(doc.session->rowCount(), 1u);
        EXPECT_TRUE(doc.session->row(0).text == c.row);
        EXPECT_EQ(doc.prompter.texts(), c.message ? std::vector<std::string>{kTextTooLongMessage}
                                                  : std::vector<std::string>{});
    }
    doc.session->setRowText(0, u"残る");
    EXPECT_FALSE(importText(doc.folder.file("missing.txt"), *doc.session, doc.prompter));
    EXPECT_TRUE(doc.session->row(0).text == u"残る");
}

TEST(RecentFilesTest, UpdateRules) {
    testsupport::TestFolder folder;
    platform::Profile settings(folder.file("MirelvaTalk.ini"));
    RecentFiles recent(&settings);
    int rebuilt = 0;
    recent.changed = [&] { ++rebuilt; };
    for (const char* path : {"/a.tlk", "/b.tlk", "/c.tlk", "/d.tlk", "/e.tlk"})
        recent.add(path);
    using Entries = std::array<std::string, RecentFiles::kCount>;
    EXPECT_EQ(recent.entries(), (Entries{"/e.tlk", "/d.tlk", "/c.tlk", "/b.tlk"}));
    EXPECT_EQ(settings.readString("MirelvaTalk", "MRUFile3", ""), "/b.tlk");
    EXPECT_EQ(rebuilt, 5);

    // The front entry again: nothing. Entry 2 to the front: the menu, not the file.
    const std::string before = *platform::readWholeFile(settings.path());
    recent.add("/e.tlk");
    EXPECT_EQ(rebuilt, 5);
    recent.add("/c.tlk");
    EXPECT_EQ(recent.entries(), (Entries{"/c.tlk", "/e.tlk", "/d.tlk", "/b.tlk"}));
    EXPECT_EQ(rebuilt, 6);
    EXPECT_EQ(*platform::readWholeFile(settings.path()), before);
    // Case counts: another path.
    recent.add("/C.tlk");
    EXPECT_EQ(recent.entries()[0], "/C.tlk");

    recent.remove(1);
    EXPECT_EQ(recent.entries(), (Entries{"/C.tlk", "/e.tlk", "/d.tlk", ""}));
    RecentFiles reread(&settings);
    reread.read();
    EXPECT_EQ(reread.entries(), recent.entries());
    EXPECT_EQ(recent.menuText(0), "C.tlk");
}

class DocumentCommandsTest : public ::testing::Test {
  protected:
    DocumentCommandsTest() {
        ProjectDocument::Services services;
        services.parts = doc.parts();
        services.prompter = &doc.prompter;
        services.dialogs = &dialogs;
        services.settings = doc.settings.get();
        services.reloadDefaultVoiceEffects = [this] { ++defaultsReloaded; };
        document = std::make_unique<ProjectDocument>(std::move(services));
    }

    DocumentFixture doc;
    ScriptedDialogs dialogs;
    int defaultsReloaded = 0;
    std::unique_ptr<ProjectDocument> document;
};

TEST_F(DocumentCommandsTest, SaveOpenAndTheirQuestions) {
    const std::string path = doc.folder.file("Work.TLK");
    doc.session->setRowText(0, u"保存する文章");
    ASSERT_TRUE(document->modified());

    // Untitled: the save dialog; the chosen file becomes current and enters the list.
    dialogs.answers = {path};
    document->save();
    EXPECT_EQ(document->currentPath(), path);
    EXPECT_FALSE(document->modified());
    EXPECT_EQ(document->recent().entries()[0], path);

    // Save as onto an existing file: Cancel to the overwrite question leaves it alone.
    const std::string before = *platform::readWholeFile(path);
    doc.session->setRowText(0, u"変えた文章");
    const std::string other = doc.folder.write("other.tlk", "keep");
    dialogs.answers = {other};
    doc.prompter.queueAnswer(PromptAnswer::Cancel);
    document->saveAs();
    EXPECT_EQ(*platform::readWholeFile(other), "keep");
    EXPECT_EQ(document->currentPath(), path);

    // New while modified: Cancel keeps everything; No discards.
    doc.prompter.clear();
    doc.prompter.queueAnswer(PromptAnswer::Cancel);
    document->newDocument();
    EXPECT_EQ(doc.prompter.texts(), std::vector<std::string>{kSaveChangesQuestion});
    EXPECT_TRUE(doc.session->row(0).text == u"変えた文章");
    doc.prompter.queueAnswer(PromptAnswer::No);
    document->newDocument();
    EXPECT_TRUE(doc.session->row(0).text.empty());
    EXPECT_EQ(document->currentPath(), "");
    EXPECT_EQ(defaultsReloaded, 1);

    // Opening the saved file (extension case ignored) brings the text back.
    dialogs.answers = {path};
    document->open();
    EXPECT_TRUE(doc.session->row(0).text == u"保存する文章");
    EXPECT_EQ(document->currentPath(), path);
    EXPECT_TRUE(*platform::readWholeFile(path) == before);
}

// A text imported into an open project is not that project: saving asks for a name and leaves
// the project file as it was, and the document counts as modified until then.
TEST_F(DocumentCommandsTest, TextImportLeavesTheProjectFileAlone) {
    const std::string project = doc.folder.file("work.tlk");
    doc.session->setRowText(0, u"プロジェクトの文章");
    ASSERT_TRUE(document->writeProjectTo(project));
    const std::string saved = *platform::readWholeFile(project);
    const std::string text = doc.folder.write("Notes.TXT", "text");
    const std::string named = doc.folder.file("notes.tlk");

    const struct {
        const char* how;
        void (*import)(ProjectDocument&, ScriptedDialogs&, const std::string& file);
    } cases[] = {
        {"open command",
         [](ProjectDocument& d, ScriptedDialogs& dialogs, const std::string& file) {
             dialogs.answers = {file};
             d.open();
         }},
        {"dropped or handed over", [](ProjectDocument& d, ScriptedDialogs&,
                                      const std::string& file) { d.openWithPrompt(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(document->openWithPrompt(project));
        ASSERT_EQ(document->currentPath(), project);
        c.import(*document, dialogs, text);
        EXPECT_TRUE(doc.session->row(0).text == u"text");
        EXPECT_EQ(document->currentPath(), "");
        EXPECT_TRUE(document->modified());

        // Save: the dialog asks for a name (cancelled here) and the project is not touched.
        dialogs.saveAsAsked.clear();
        doc.prompter.clear();
        document->save();
        EXPECT_EQ(dialogs.saveAsAsked, std::vector<bool>{false});
        EXPECT_TRUE(doc.prompter.texts().empty());
        EXPECT_EQ(*platform::readWholeFile(project), saved);
        EXPECT_TRUE(document->modified());
    }
    // Given a name, the save goes there.
    dialogs.answers = {named};
    document->save();
    EXPECT_EQ(document->currentPath(), named);
    EXPECT_FALSE(document->modified());
    EXPECT_EQ(*platform::readWholeFile(project), saved);
}

TEST(DocumentPathsTest, ATypedNameWithoutExtensionGetsTheDefaultOne) {
    const struct {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"/home/u/talk", "/home/u/talk.tlk"},
        {"/home/u/talk.tlk", "/home/u/talk.tlk"},
        {"/home/u/talk.TLK", "/home/u/talk.TLK"},
        {"/home/u/v1.2/talk", "/home/u/v1.2/talk.tlk"},
        {"/home/u/talk.backup", "/home/u/talk.backup"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withDefaultExtension(c.typed, ".tlk"), c.saved) << c.typed;
}

TEST_F(DocumentCommandsTest, FailuresAreReported) {
    doc.prompter.clear();
    // A folder that does not exist: the save fails, says so, and nothing is counted as saved.
    dialogs.answers = {doc.folder.file("missing/folder/a.tlk")};
    doc.session->setRowText(0, u"文章");
    document->save();
    EXPECT_EQ(doc.prompter.texts(), std::vector<std::string>{kSaveErrorMessage});
    EXPECT_TRUE(document->modified());
    EXPECT_EQ(document->currentPath(), "");

    // Unknown extension.
    doc.prompter.clear();
    EXPECT_FALSE(document->loadFile(doc.folder.write("sound.wav", "RIFF")));
    EXPECT_EQ(doc.prompter.texts(), std::vector<std::string>{kUnknownFileMessage});

    // A recent entry whose file is gone: the message, and the entry leaves the list.
    document->recent().add(doc.folder.file("gone.tlk"));
    document->clearModified();
    doc.prompter.clear();
    document->openRecent(0);
    EXPECT_EQ(doc.prompter.texts(), std::vector<std::string>{kLoadErrorMessage});
    EXPECT_EQ(document->recent().entries()[0], "");

    // A file of another kind under the project extension: an empty document, in the list.
    const std::string foreign = doc.folder.write("foreign.tlk", std::string(100, 'x'));
    ASSERT_TRUE(document->openWithPrompt(foreign));
    EXPECT_EQ(document->recent().entries()[0], foreign);
    EXPECT_EQ(doc.session->rowCount(), 1u);

    // Declining to discard changes opens nothing.
    doc.session->setRowText(0, u"編集中");
    doc.prompter.queueAnswer(PromptAnswer::No);
    EXPECT_FALSE(document->openWithPrompt(foreign));
    EXPECT_TRUE(doc.session->row(0).text == u"編集中");
}

}  // namespace
}  // namespace mirelva::document
