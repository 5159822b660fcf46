// Row-list undo with the real engine: a deleted row comes back with its audio and edited pitch.
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "session/EditorSession.h"
#include "synthesis/Sabrel3SpeechEngine.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace mirelva;
using namespace mirelva::session;
using namespace mirelva::synthesis;

namespace {

// The folder holding the real fragment list and dictionaries, so the test runs the actual engine
// rather than a fake one.
const std::string kBin = MIRELVA_BIN_DIR;

// The edited pitch lives only in the editor's model when the row is deleted, so undo must bring
// back that unsaved state as well as the wave file.
TEST(RowListEngineTest, UndoOfADeleteBringsBackTheRowsAudioAndEditedPitch) {
    testsupport::TestFolder folder;
    std::string error;
    auto temp = platform::TempFolder::open(folder.path(), &error);
    ASSERT_TRUE(temp) << error;
    platform::Profile settings(folder.write("MirelvaTalk.ini", ""));
    text::FragmentList fragments = text::FragmentList::load(kBin + "/onpen.ini");
    platform::ScriptedPrompter prompter;
    SessionServices s;
    s.temp = temp.get();
    s.settings = &settings;
    s.prompter = &prompter;
    s.fragments = &fragments;
    // initEngine on the next line calls this factory, and the assertion after it stops the test if
    // no handle could be created.
    s.createEngine = [] { return std::unique_ptr<SpeechEngine>(Sabrel3SpeechEngine::create()); };
    s.dictionaries =
        dictionariesFromSettings(settings, kBin + "/dic/", folder.file("UserDict.lad"));
    EditorSession session(std::move(s));
    session.initEngine(true);
    ASSERT_NE(session.engine(), nullptr);

    ASSERT_TRUE(session.appendRow(u"いち。"));
    ASSERT_TRUE(session.appendRow(u"にわ。"));
    // Row indices start at zero, so this activates the second row. The later checks rowCount 2 and
    // activeIndex 1 rely on that.
    session.activateRow(1, true);
    ASSERT_EQ(session.synthesizeActiveRow(), 0);
    ASSERT_FALSE(session.editor().model().segments.empty());
    // Pitch edited in the editor and not yet saved into the row by a row switch.
    for (auto& seg : session.editor().model().segments) {
        for (double& p : seg.pitchHz) {
            // A flat value that synthesis would not produce, so a restore that lost the edit would
            // show up in the comparison below.
            p = 250.0;
        }
    }
    session.setRowPitchEdited(1, true);
    // These copies are taken before the delete, so the checks after undo compare against the state
    // that existed beforehand.
    const auto edited = session.editor().model().segments;
    const std::string wave = session.editor().wavePath();
    ASSERT_FALSE(wave.empty());

    ASSERT_TRUE(session.deleteActiveRow({}));
    ASSERT_EQ(session.rowCount(), 1u);
    // The wave file still exists after the delete because the undo snapshot keeps its own counted
    // reference to the row's synthesis data.
    EXPECT_TRUE(std::filesystem::exists(wave));

    ASSERT_TRUE(session.undoRows({}));
    ASSERT_EQ(session.rowCount(), 2u);
    EXPECT_EQ(session.activeIndex(), 1);
    EXPECT_TRUE(session.row(1).pitchEdited);
    EXPECT_EQ(session.editor().wavePath(), wave);
    ASSERT_EQ(session.editor().model().segments.size(), edited.size());
    for (size_t i = 0; i < edited.size(); ++i) {
        // Streaming `i` into the failure message names the segment whose pitch differs.
        EXPECT_EQ(session.editor().model().segments[i].pitchHz, edited[i].pitchHz) << i;
    }
}

}  // namespace
