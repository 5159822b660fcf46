// The document commands, the recent-file list and the text import.
#include "document/Document.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "document/TextImport.h"
#include "document/testing/DocumentFixture.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "synthesis/RowLimits.h"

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

// "UTF-8 with one byte lost": "さくらさくら / 赤とんぼ / こんにちは" in UTF-8 with the first byte
// of "と" gone. Every line is still valid CP932 (as garbage such as "襍､→繧薙⊂").
const std::string kUtf8WithALostByte =
    "さくらさくら\n赤\x81\xA8"
    "んぼ\nこんにちは\n";

// The text with every "{file}" replaced by the path.
std::string naming(std::string text, const std::string& path) {
    const std::string mark = "{file}";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), path);
    return text;
}

TEST(TextImportTest, EncodingsLengthsAndRoundTrip) {
    const std::string aCp932 = platform::utf16ToCp932(u"あ");
    const std::string notUtf8 = "ファイル「{file}」の2行目は、UTF-8として読み取れません。";
    const std::string neither =
        "ファイル「{file}」の2行目は、UTF-8としてもシフトJIS（CP932）としても読み取れません。";
    const struct {
        const char* what;
        std::string bytes;
        std::u16string row;
        std::string message;  // "{file}" stands for the file's path
    } cases[] = {
        {"empty file", "", u"", ""},
        {"CP932 lines stay in one row", platform::utf16ToCp932(u"一行目\r\n二行目"),
         u"一行目\r\n二行目", ""},
        {"CP932 half-width kana, partly like UTF-8", platform::utf16ToCp932(u"ﾃｽﾄです"), u"ﾃｽﾄです",
         ""},
        {"1799 characters", repeat(aCp932, 1799), std::u16string(1799, u'あ'), ""},
        {"1800 characters", repeat(aCp932, 1800), u"", kTextTooLongMessage},
        {"UTF-8", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF", u"こんにちは",
         ""},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF"
         "abc",
         u"abc", ""},
        {"UTF-16LE with its mark", std::string("\xFF\xFE\x42\x30\x44\x30", 6), u"あい", ""},
        {"UTF-16BE with its mark", std::string("\xFE\xFF\x30\x42\x30\x44", 6), u"あい", ""},
        {"UTF-8 with one byte lost", kUtf8WithALostByte, u"", notUtf8},
        {"UTF-8 with its mark and a bad byte", "\xEF\xBB\xBF\n\xFF", u"", notUtf8},
        {"a zero byte inside", std::string("ab\ncd\0ef", 8), u"",
         "ファイル「{file}」の2行目にNUL文字があるため、読み込めません。"},
        {"neither UTF-8 nor CP932", "abc\n\x81", u"", neither},
        {"a CP932 code that comes back as its twin", "\r\n\x87\x90", u"", neither},
        // The NEC-selected IBM extensions, as Windows writes 髙橋, 山﨑 and ⅰ.
        {"NEC-selected IBM extensions", "\xEE\xE0\x8B\xB4 \x8eR\xED\x95\n\xEE\xEF", u"髙橋 山﨑\nⅰ",
         ""},
        {"an NEC-selected lead byte without its trail byte", "\x82\xA0\n\xED", u"", neither},
        {"an NEC-selected lead byte before a line end", "\x82\xA0\n\xEE\n", u"", neither},
        {"UTF-16LE with a lone surrogate after 《 (0A 30)",
         std::string("\xFF\xFE\x0A\x30\x0A\x00\x00\xD8", 8), u"",
         "ファイル「{file}」の2行目は、UTF-16として読み取れません。"},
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
        EXPECT_EQ(doc.prompter.texts(), c.message.empty()
                                            ? std::vector<std::string>{}
                                            : std::vector<std::string>{naming(c.message, path)});
    }
    doc.session->setRowText(0, u"残る");
    EXPECT_FALSE(importText(doc.folder.file("missing.txt"), *doc.session, doc.prompter));
    EXPECT_TRUE(doc.session->row(0).text == u"残る");
}

// A text file that is not read at all (a device, a FIFO, a folder, more than 256 MB) changes
// nothing; the user is told why, except for a file that cannot be opened.
TEST(TextImportTest, FilesThatAreNotReadChangeNothing) {
    DocumentFixture doc;
    const std::string fifo = doc.folder.file("pipe.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = doc.folder.write("big.txt", "");
    ASSERT_EQ(::truncate(big.c_str(), (off_t(256) << 20) + 1), 0);
    const std::string notRegular = "「{file}」は通常のファイルではないため、読み込めません。";
    const struct {
        const char* what;
        std::string path;
        std::string message;
    } cases[] = {
        {"missing file", doc.folder.file("missing.txt"), ""},
        {"endless device", "/dev/zero", notRegular},
        {"FIFO without a writer", fifo, notRegular},
        {"folder", doc.folder.path(), notRegular},
        {"one byte over 256 MB", big,
         "ファイル「{file}」は256MBを超えているため、読み込めません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        doc.prompter.clear();
        doc.session->setRowText(0, u"残る");
        EXPECT_FALSE(importText(c.path, *doc.session, doc.prompter));
        EXPECT_TRUE(doc.session->row(0).text == u"残る");
        EXPECT_EQ(doc.prompter.texts(), c.message.empty()
                                            ? std::vector<std::string>{}
                                            : std::vector<std::string>{naming(c.message, c.path)});
    }
}

// The one decoder of text files: the encoding it takes, what it refuses and on which line. A
// line is counted by the line feeds of the encoding, so in UTF-16 a 0A byte of another
// character ("《" is 0A 30) does not start a line.
TEST(TextFileDecodingTest, EncodingFaultAndLine) {
    using E = TextEncoding;
    using F = TextFault;
    const struct {
        const char* what;
        std::string bytes;
        E encoding;
        F fault;
        int line;
        std::u16string text;
    } cases[] = {
        {"empty", "", E::Utf8, F::None, 0, u""},
        {"ASCII", "a\r\nb", E::Utf8, F::None, 0, u"a\r\nb"},
        {"UTF-8", "あ\nい", E::Utf8, F::None, 0, u"あ\nい"},
        {"UTF-8 mark", "\xEF\xBB\xBFあ", E::Utf8, F::None, 0, u"あ"},
        {"UTF-16LE", std::string("\xFF\xFE\x42\x30\x0A\x00", 6), E::Utf16le, F::None, 0, u"あ\n"},
        {"UTF-16BE pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), E::Utf16be, F::None, 0,
         u"\U0001F600"},
        {"CP932", platform::utf16ToCp932(u"今日は良い天気です。\r\n明日も"), E::Cp932, F::None, 0,
         u"今日は良い天気です。\r\n明日も"},
        {"UTF-8 damaged on line 3", "あ\nい\nう\xE3\x81\nえ", E::Utf8, F::Undecodable, 3, u""},
        {"UTF-8 cut short at the end", "あいう\nえお\xE3\x81", E::Utf8, F::Undecodable, 2, u""},
        {"overlong UTF-8 after a mark", "\xEF\xBB\xBF\n\n\xC0\xAF", E::Utf8, F::Undecodable, 3,
         u""},
        {"CP932 with a lead byte before a line feed",
         platform::utf16ToCp932(u"一\r\n二") + "\x82\r\n", E::Cp932, F::Undecodable, 2, u""},
        {"NUL in ASCII (UTF-16 without its mark)", std::string("a\0\n\0", 4), E::Utf8,
         F::ZeroCharacter, 1, u""},
        {"NUL in CP932 on line 2", platform::utf16ToCp932(u"漢字\n") + std::string("\0", 1),
         E::Cp932, F::ZeroCharacter, 2, u""},
        {"UTF-16LE: 《, line feed, lone high surrogate",
         std::string("\xFF\xFE\x0A\x30\x0A\x00\x00\xD8", 8), E::Utf16le, F::Undecodable, 2, u""},
        {"UTF-16BE: lone low surrogate", std::string("\xFE\xFF\x00\x41\xDC\x00", 6), E::Utf16be,
         F::Undecodable, 1, u""},
        {"UTF-16LE: NUL on line 2", std::string("\xFF\xFE\x0A\x00\x00\x00", 6), E::Utf16le,
         F::ZeroCharacter, 2, u""},
        {"UTF-16LE: odd last byte", std::string("\xFF\xFE\x41\x00\x0A\x00\x42", 7), E::Utf16le,
         F::Undecodable, 2, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TextFileDecoding decoding = decodeTextFile(c.bytes);
        EXPECT_EQ(decoding.encoding, c.encoding);
        EXPECT_EQ(decoding.fault, c.fault);
        EXPECT_EQ(decoding.faultLine, c.line);
        EXPECT_TRUE(decoding.text == c.text);
    }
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

    // A file of another kind under the project extension is not taken for a project: the
    // message, an empty untitled document, and a save cannot write over the file.
    const std::string foreign = doc.folder.write("foreign.tlk", std::string(100, 'x'));
    doc.prompter.clear();
    EXPECT_FALSE(document->openWithPrompt(foreign));
    EXPECT_EQ(doc.prompter.texts(), std::vector<std::string>{kUnknownFileMessage});
    EXPECT_EQ(document->currentPath(), "");
    EXPECT_NE(document->recent().entries()[0], foreign);
    EXPECT_EQ(doc.session->rowCount(), 1u);
    // An empty file is an empty project.
    const std::string empty = doc.folder.write("empty.tlk", "");
    EXPECT_TRUE(document->openWithPrompt(empty));
    EXPECT_EQ(document->currentPath(), empty);

    // Declining to discard changes opens nothing.
    doc.session->setRowText(0, u"編集中");
    doc.prompter.queueAnswer(PromptAnswer::No);
    EXPECT_FALSE(document->openWithPrompt(foreign));
    EXPECT_TRUE(doc.session->row(0).text == u"編集中");
}

// Saving a project through a symbolic link writes the file the link leads to and keeps the
// link, for "save as" onto the link and for the later "save".
TEST_F(DocumentCommandsTest, SavingThroughALinkKeepsTheLink) {
    ASSERT_EQ(::mkdir(doc.folder.file("kept").c_str(), 0700), 0);
    const std::string target = doc.folder.write("kept/work.tlk", "old");
    const std::string link = doc.folder.file("work.tlk");
    ASSERT_EQ(::symlink("kept/work.tlk", link.c_str()), 0);
    auto isLink = [](const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    };

    doc.session->setRowText(0, u"一度目");
    dialogs.answers = {link};
    document->saveAs();  // the overwrite question gets OK
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(document->currentPath(), link);
    const std::string first = *platform::readWholeFile(target);
    EXPECT_EQ(first.substr(0, kProjectSignatureSize), projectSignature());

    doc.session->setRowText(0, u"二度目");
    document->save();
    EXPECT_TRUE(isLink(link));
    EXPECT_FALSE(*platform::readWholeFile(target) == first);
    doc.prompter.queueAnswer(PromptAnswer::Yes);
    ASSERT_TRUE(document->openWithPrompt(target));
    EXPECT_TRUE(doc.session->row(0).text == u"二度目");
}

// A project path that is a device, a FIFO or a file over 256 MB is not read (it would never
// end or take all memory); opening it fails and leaves no current file.
TEST_F(DocumentCommandsTest, ProjectsThatAreNotReadAreNotOpened) {
    const std::string fifo = doc.folder.file("pipe.tlk");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = doc.folder.file("zero.tlk");
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    const std::string big = doc.folder.write("big.tlk", "");
    ASSERT_EQ(::truncate(big.c_str(), (off_t(256) << 20) + 1), 0);
    const struct {
        std::string path;
        platform::FileReadError error;
    } cases[] = {{fifo, platform::FileReadError::NotRegularFile},
                 {device, platform::FileReadError::NotRegularFile},
                 {big, platform::FileReadError::TooLarge}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        document->clearModified();
        doc.prompter.clear();
        EXPECT_FALSE(document->openWithPrompt(c.path));
        EXPECT_EQ(document->currentPath(), "");
        EXPECT_NE(document->recent().entries()[0], c.path);
        // The user is told why.
        EXPECT_EQ(doc.prompter.texts(), std::vector<std::string>{fileReadMessage(c.path, c.error)});
    }
}

// A row longer than a row takes is never cut: the project is refused with the row named, so a
// save cannot write the shortened row back over the file. A row of 1799 characters loads whole.
TEST_F(DocumentCommandsTest, AProjectWithAnOverlongRowIsRefusedNotCut) {
    const std::u16string longest(synthesis::kMaxRowChars, u'あ');
    doc.session->setRowText(0, u"一行目");
    ASSERT_TRUE(doc.session->appendRow(longest));
    const std::string fits = doc.folder.file("fits.tlk");
    ProjectParts parts = doc.parts();
    ASSERT_TRUE(writeProject(fits, parts));
    // The same project with one more character in the second row.
    std::string bytes = *platform::readWholeFile(fits);
    const std::string longestBytes = platform::utf16ToLeBytes(longest);
    const std::size_t at = bytes.find(longestBytes);
    ASSERT_NE(at, std::string::npos);
    bytes.insert(at + longestBytes.size(), platform::utf16ToLeBytes(u"い"));
    const std::uint32_t size = std::uint32_t(longestBytes.size() + 2);
    for (int i = 0; i < 4; ++i)
        bytes[at - 4 + std::size_t(i)] = char(size >> (8 * i));
    const std::string tooLong = doc.folder.write("too-long.tlk", bytes);

    document->clearModified();
    doc.prompter.clear();
    EXPECT_TRUE(document->openWithPrompt(fits));
    ASSERT_EQ(doc.session->rowCount(), 2u);
    EXPECT_TRUE(doc.session->row(1).text == longest);

    doc.prompter.clear();
    EXPECT_FALSE(document->openWithPrompt(tooLong));
    EXPECT_EQ(doc.prompter.texts(),
              std::vector<std::string>{overlongRowMessage(tooLong, {1, longest.size() + 1})});
    EXPECT_NE(doc.prompter.texts()[0].find("2行目は1800文字"), std::string::npos);
    EXPECT_EQ(document->currentPath(), "");
    EXPECT_EQ(doc.session->rowCount(), 1u);
    EXPECT_TRUE(doc.session->row(0).text.empty());
    EXPECT_EQ(platform::readWholeFile(tooLong), bytes);
}

}  // namespace
}  // namespace mirelva::document
