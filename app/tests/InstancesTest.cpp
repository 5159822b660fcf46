// Editors, screenshot runs and renders of one user as separate processes: the hand-over of a
// second start, and instances that leave each other's temporary files alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/panel/OperationPanel.h"
#include "app/panel/PictureButton.h"
#include "app/tests/AppTestSupport.h"
#include "document/RecoveryFile.h"
#include "document/testing/DocumentFixture.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "text/ui/SentenceRowEdit.h"
#include "text/ui/SentenceRowsView.h"
#include "wave/WaveFile.h"

namespace mirelva::app {
namespace {

const QString kEditor = QStringLiteral(MIRELVA_BIN_DIR "/mirelvatalk");
const QString kRender = QStringLiteral(MIRELVA_BIN_DIR "/mirelvatalk-render");

using testsupport::application;
using testsupport::pressSynthesize;
using testsupport::pumpUntil;

// A listening local socket made by hand at `path`, as another program would make one.
class ForeignServer {
  public:
    explicit ForeignServer(const QString& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", name.constData());
        ::unlink(address.sun_path);
        m_ok = m_fd >= 0 &&
               ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_fd, 8) == 0;
        m_path = name.toStdString();
    }
    ~ForeignServer() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    bool giveTo(uid_t uid) const { return ::chown(m_path.c_str(), uid, uid) == 0; }
    // True when a connection was made to it (it never answers one).
    bool wasContacted() const {
        const int peer = ::accept(m_fd, nullptr, nullptr);
        if (peer < 0)
            return false;
        ::close(peer);
        return true;
    }

  private:
    int m_fd = -1;
    bool m_ok = false;
    std::string m_path;
};

class InstancesTest : public ::testing::Test {
  protected:
    InstancesTest() {
        application();
        qputenv("MIRELVA_AUDIO", "null");
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                             QString::fromStdString(m_folder.file("config")));
        // The editors started here show the pitch editor, as a user who chose it last time.
        const std::string settings = m_folder.file("config/Veltaro Co.,Ltd/MirelvaTalk/");
        platform::makeFolders(settings, 0700);
        platform::Profile(settings + "MirelvaTalk.ini")
            .writeInt(platform::kMainSection, "PitchEditShow", 1);
    }

    // The editor of the test's own display, in this process, as the running editor.
    std::unique_ptr<MainWindow> makeFrame() {
        std::string error;
        m_temp = platform::TempFolder::open({}, &error);
        EXPECT_TRUE(m_temp) << error;
        return testsupport::startFrame(m_folder.path(), m_temp.get());
    }

    // Starts a program with the test's environment and these changes (a value "-" removes).
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                    const std::map<QString, QString>& changes = {}) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = m_environment;
        for (const auto& [name, value] : changes) {
            if (value == QStringLiteral("-"))
                environment.remove(name);
            else
                environment.insert(name, value);
        }
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, arguments);
        EXPECT_TRUE(process->waitForStarted()) << program.toStdString();
        return process;
    }

    // Waits for a process to end, keeping this process's event loop going meanwhile.
    static bool finished(QProcess& process, int limitMs = 120000) {
        return pumpUntil([&] { return process.state() == QProcess::NotRunning; }, limitMs);
    }

    // True once an editor of `session` answers a hand-over (of no file: it only comes to the
    // front).
    static bool editorAnswers(const QString& session) {
        return pumpUntil([&] { return SingleInstance::handOver(session, QString()); }, 30000);
    }

    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
    QProcessEnvironment m_environment;
};

TEST_F(InstancesTest, ASecondStartHandsOverOnItsOwnDisplayOnlyToThisUsersEditor) {
    auto frame = makeFrame();
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::handedOver, frame.get(),
                     &MainWindow::takeHandOver);
    const QString file = QString::fromStdString(m_folder.write("handed.txt", "引き渡し"));

    // The same display: the running editor opens the file and the second start ends.
    {
        auto second = start(kEditor, {file});
        ASSERT_TRUE(finished(*second));
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_TRUE(pumpUntil([&] { return frame->session().row(0).text == u"引き渡し"; }));
    }
    frame->session().setRowText(0, u"元の文");

    // Other displays, another user's socket, an editor that does not answer: the start opens a
    // window of its own (the other display's window off screen, as this test has one display).
    const struct {
        const char* what;
        const char* display;
        bool plantSocket;
        uid_t socketOwner;
    } cases[] = {
        {"another display", ":4242", false, 0},
        {"another user's socket", ":4243", true, 65534},
        {"an editor that does not answer", ":4244", true, ::geteuid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString session = QStringLiteral("x11-") + QString::fromLatin1(c.display);
        std::unique_ptr<ForeignServer> planted;
        if (c.plantSocket) {
            planted = std::make_unique<ForeignServer>(SingleInstance::serverPath(session));
            ASSERT_TRUE(planted->ok());
            ASSERT_TRUE(planted->giveTo(c.socketOwner)) << "needs root to give a socket away";
        }
        auto second = start(kEditor, {file},
                            {{QStringLiteral("DISPLAY"), QString::fromLatin1(c.display)},
                             {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}});
        EXPECT_TRUE(editorAnswers(session));
        EXPECT_EQ(second->state(), QProcess::Running);
        if (planted && c.socketOwner != ::geteuid()) {
            EXPECT_FALSE(planted->wasContacted());
        }
        QTest::qWait(200);
        EXPECT_TRUE(frame->session().row(0).text == u"元の文");
        second->kill();
        second->waitForFinished();
    }
}

// Without a private runtime folder the editors share a temporary folder such as /tmp, where
// another user can take the name of this user's folder first. The hand-over still works (both
// starts use the user's own cache folder instead), and no start leaves anything in /tmp.
TEST_F(InstancesTest, AnotherUserTakingTheFolderNameInASharedTmpKeepsTheHandOver) {
    const std::string shared = m_folder.file("tmp");
    ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string taken = shared + "/mirelvatalk-" + std::to_string(::geteuid());
    ASSERT_EQ(::mkdir(taken.c_str(), 0777), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
    }
    const std::map<QString, QString> environment = {
        {QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("-")},
        {QStringLiteral("TMPDIR"), QString::fromStdString(shared)},
        {QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(m_folder.file("cache"))}};
    auto first = start(kEditor, {}, environment);
    // The first editor listens in the user's own folder; a second start hands its file over there
    // and ends.
    const std::string own = m_folder.file("cache/mirelvatalk-" + std::to_string(::geteuid()));
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(own, ec)) {
                if (entry.path().extension() == ".socket")
                    return true;
            }
            return false;
        },
        60000));
    const QString file = QString::fromStdString(m_folder.write("handed.txt", "引き渡し"));
    auto second = start(kEditor, {file}, environment);
    EXPECT_TRUE(finished(*second, 30000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    first->terminate();
    ASSERT_TRUE(finished(*first));
    std::vector<std::string> inShared;
    for (const auto& entry : std::filesystem::directory_iterator(shared)) {
        // Qt keeps a runtime folder of its own there when XDG_RUNTIME_DIR is not set.
        if (entry.path().filename().string().rfind("runtime-", 0) != 0)
            inShared.push_back(entry.path().string());
    }
    EXPECT_EQ(inShared, std::vector<std::string>{taken});
}

// An editor closing, a screenshot run ending and a render running, all at once: each removes
// only its own temporary files, so the render's output is whole and this editor still works.
TEST_F(InstancesTest, InstancesEndingLeaveTheOthersFilesAlone) {
    std::string story;
    const char* lines[] = {"今日は朝から良い天気でしたので、公園まで散歩に出かけました。",
                           "池のほとりでは子供たちが楽しそうに遊んでいました。",
                           "お昼には駅前の食堂で温かいうどんを食べました。",
                           "午後は図書館で静かに本を読んで過ごしました。"};
    for (int i = 0; i < 15; ++i) {
        for (const char* line : lines)
            story += std::string(line) + "\n";
    }
    const QString text = QString::fromStdString(m_folder.write("story.txt", story));
    const QString alone = QString::fromStdString(m_folder.file("alone.wav"));
    const QString together = QString::fromStdString(m_folder.file("together.wav"));
    {
        auto render = start(kRender, {QStringLiteral("-q"), text, alone});
        ASSERT_TRUE(finished(*render));
        ASSERT_EQ(render->exitCode(), 0);
    }
    const auto expected = wave::readWaveHeader(alone.toStdString());
    ASSERT_TRUE(expected);

    auto frame = makeFrame();
    session::EditorSession& session = frame->session();
    ASSERT_TRUE(session.setRowText(0, u"最初の文です。"));
    frame->rows()->refresh();
    pressSynthesize(*frame);
    const std::string firstWave = session.editor().wavePath();
    ASSERT_FALSE(firstWave.empty());

    auto render = start(kRender, {QStringLiteral("-q"), text, together});
    auto editor = start(kEditor, {});
    ASSERT_TRUE(editorAnswers(SingleInstance::sessionName()));
    const QString shot = QString::fromStdString(m_folder.file("shot.png"));
    auto screenshot = start(kEditor, {QStringLiteral("--screenshot"), shot,
                                      QString::fromStdString(m_folder.write("a.txt", "写真"))});
    ASSERT_TRUE(finished(*screenshot));
    EXPECT_EQ(screenshot->exitCode(), 0);
    ::kill(pid_t(editor->processId()), SIGTERM);  // closed as its close button closes it
    ASSERT_TRUE(finished(*editor));
    EXPECT_EQ(editor->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(editor->exitCode(), 0);
    if (render->state() == QProcess::NotRunning)
        ADD_FAILURE() << "the render ended before the other instances did; make it longer";

    // This editor still synthesizes, and keeps the wave it made before.
    std::vector<std::string> messages;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages.push_back(box->text().toStdString());
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(50);
    // The other editors' windows took the keyboard; the user's click on this window gives it
    // back (what a window manager does on such a click).
    ASSERT_TRUE(testsupport::giveKeyboardTo(*frame));
    ASSERT_TRUE(session.appendRow(u"二番目の文です。"));
    frame->rows()->refresh();
    QTest::mouseClick(frame->rows()->rowEdit(1), Qt::LeftButton);
    pressSynthesize(*frame);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_FALSE(session.editor().wavePath().empty());
    EXPECT_EQ(::access(firstWave.c_str(), R_OK), 0);

    ASSERT_TRUE(finished(*render));
    EXPECT_EQ(render->exitCode(), 0);
    const auto made = wave::readWaveHeader(together.toStdString());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->frameCount, expected->frameCount);
}

// A project whose mixer inserts name plug-ins that crash in their entry point, in effOpen and in
// processing, handed to the running editor: the editor checks them in a child process, says
// which slots stay empty, and goes on with the project's rows.
TEST_F(InstancesTest, AProjectWithCrashingPluginsLeavesTheEditorRunning) {
    const std::string plugins = VSTHOST_TEST_PLUGIN_DIR "/";
    const std::string folder = m_folder.file("plugins");
    ::mkdir(folder.c_str(), 0700);
    std::vector<std::string> links, targets;
    for (const char* file : {"crash.so", "crash_open.so", "crash_process.so"}) {
        links.push_back(folder + "/" + file);
        targets.push_back(plugins + "tp_" + file);
    }
    const std::string project = m_folder.file("crashing.tlk");
    ASSERT_TRUE(
        testsupport::writeProjectNamingPlugins(project, links, targets, plugins + "tp_gain.so"));

    auto frame = makeFrame();
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::handedOver, frame.get(),
                     &MainWindow::takeHandOver);
    std::vector<std::string> messages;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages.push_back(box->text().toStdString());
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(50);
    auto second = start(kEditor, {QString::fromStdString(project)});
    ASSERT_TRUE(finished(*second));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(
        pumpUntil([&] { return frame->session().row(0).text == u"プラグインのテストです。"; }));
    ASSERT_TRUE(pumpUntil([&] { return messages.size() == 3; }));
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(messages[std::size_t(slot)],
                  vsthost::slotLoadMessage(true, slot, links[std::size_t(slot)],
                                           vsthost::SlotLoadProblem::MarkedFailed));
    }
    EXPECT_EQ(frame->document().currentPath(), project);
    EXPECT_TRUE(frame->isVisible());
}

// The first mora bar on the screen (this test shares the editor's display), found by its
// colour as a user finds it; a null point when none shows.
QPoint moraBarOnScreen() {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QColor bar(240, 60, 60);
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (screen.pixelColor(x, y) == bar && screen.pixelColor(x + 3, y + 3) == bar)
                return {x + 3, y + 3};
        }
    }
    return {};
}

// The editor is killed outright after a pitch edit made with the mouse; the next start offers
// the recovery copy, and the edit is back in an untitled, modified document.
TEST_F(InstancesTest, AfterACrashTheNextStartRestoresThePitchEdit) {
    const std::string project = m_folder.file("edit.tlk");
    {
        testsupport::DocumentFixture doc;
        ASSERT_TRUE(doc.session->setRowText(0, u"今日は良い天気です。"));
        doc.session->activateRow(0, true);
        ASSERT_EQ(doc.session->synthesizeActiveRow(), 0);
        document::ProjectParts parts = doc.parts();
        ASSERT_TRUE(document::writeProject(project, parts));
    }
    const std::string original =
        document::parseProject(*platform::readWholeFile(project)).records.at(0).state;
    const std::string recovery = document::RecoveryFile::folderIn(platform::dataHome());

    auto editor = start(kEditor, {QString::fromStdString(project)});
    QPoint bar;
    ASSERT_TRUE(pumpUntil([&] { return !(bar = moraBarOnScreen()).isNull(); }));
    const QString x = QString::number(bar.x());
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), x, QString::number(bar.y()),
                   QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"), x,
                   QString::number(bar.y() - 20), QStringLiteral("mousemove"), x,
                   QString::number(bar.y() - 40), QStringLiteral("mouseup"), QStringLiteral("1")}),
              0);
    // The copy is written a moment after the edit.
    ASSERT_TRUE(pumpUntil([&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(recovery, ec)) {
            if (entry.path().extension() == ".tlk")
                return true;
        }
        return false;
    }));
    ::kill(pid_t(editor->processId()), SIGKILL);
    ASSERT_TRUE(finished(*editor));
    ASSERT_EQ(document::RecoveryFile::leftOver(recovery).size(), 1u);

    std::string error;
    m_temp = platform::TempFolder::open({}, &error);
    auto frame = testsupport::startFrame(m_folder.path(), m_temp.get(), recovery);
    std::vector<std::string> asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked.push_back(box->text().toStdString());
            box->button(QMessageBox::Yes)->click();
        }
    });
    answer.start(50);
    frame->offerRecovery();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(frame->session().row(0).text == u"今日は良い天気です。");
    EXPECT_NE(frame->session().rowStateBytes(0), original);
    EXPECT_TRUE(frame->document().modified());
    EXPECT_EQ(frame->document().currentPath(), "");
    EXPECT_TRUE(document::RecoveryFile::leftOver(recovery).empty());

    // A clean close leaves no copy behind.
    frame.reset();
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(recovery, ec)) << recovery;
}

}  // namespace
}  // namespace mirelva::app
