#pragma once

// A session over the real engine with its files in a test folder: the start of every
// engine-backed session test. A test adds its own services to baseServices(), then start()s.
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "session/EditorSession.h"
#include "synthesis/Sabrel3SpeechEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mirelva::testsupport {

inline const std::string kBin = MIRELVA_BIN_DIR;

class RealEngineSessionTest : public ::testing::Test {
  protected:
    session::SessionServices baseServices() {
        std::string error;
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        EXPECT_TRUE(m_temp) << error;
        m_settings = std::make_unique<platform::Profile>(m_folder.write("MirelvaTalk.ini", ""));
        m_fragments = text::FragmentList::load(kBin + "/onpen.ini");
        session::SessionServices s;
        s.temp = m_temp.get();
        s.settings = m_settings.get();
        s.prompter = &m_prompter;
        s.fragments = &m_fragments;
        s.createEngine = [] {
            return std::unique_ptr<synthesis::SpeechEngine>(
                synthesis::Sabrel3SpeechEngine::create());
        };
        s.dictionaries = synthesis::dictionariesFromSettings(*m_settings, kBin + "/dic/",
                                                             m_folder.file("UserDict.lad"));
        return s;
    }

    void start(session::SessionServices s) {
        m_session = std::make_unique<session::EditorSession>(std::move(s));
        m_session->initEngine(true);
        ASSERT_NE(m_session->engine(), nullptr);
    }

    // The session goes first: it may hold services the derived fixture owns.
    void TearDown() override { m_session.reset(); }

    session::EditorSession& session() { return *m_session; }

    TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
    std::unique_ptr<platform::Profile> m_settings;
    text::FragmentList m_fragments;
    platform::ScriptedPrompter m_prompter;
    std::unique_ptr<session::EditorSession> m_session;
};

}  // namespace mirelva::testsupport
