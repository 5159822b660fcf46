// A document session with the real engine and an effect host over a fixed plug-in list, for the
// document tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/ProjectFile.h"
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "session/EditorSession.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "text/FragmentList.h"
#include "vsthost/EffectHost.h"

namespace mirelva::testsupport {

// One document: its own temporary folder, settings file, session, host and master volume.
class DocumentFixture {
  public:
    explicit DocumentFixture(std::vector<vsthost::PluginListEntry> plugins = {}) {
        const std::string bin = MIRELVA_BIN_DIR;
        std::string error;
        temp = platform::TempFolder::open(folder.path(), &error);
        EXPECT_TRUE(temp) << error;
        settings = std::make_unique<platform::Profile>(folder.file("MirelvaTalk.ini"));
        fragments = text::FragmentList::load(bin + "/onpen.ini");
        session::SessionServices s;
        s.temp = temp.get();
        s.settings = settings.get();
        s.prompter = &prompter;
        s.fragments = &fragments;
        s.createEngine = [] {
            return std::unique_ptr<synthesis::SpeechEngine>(
                synthesis::Sabrel3SpeechEngine::create());
        };
        s.dictionaries = synthesis::dictionariesFromSettings(*settings, bin + "/dic/",
                                                             folder.file("UserDict.lad"));
        s.chooseScope = [](bool) { return session::ResynthesisScope::All; };
        session = std::make_unique<session::EditorSession>(std::move(s));
        session->initEngine(true);
        session->clearRows();  // a new document: one empty, current row
        host = std::make_unique<vsthost::EffectHost>(prompter, [plugins](bool) { return plugins; });
        host->configure(vsthost::kFloatStereo44100);
    }

    document::ProjectParts parts() {
        return document::ProjectParts{session.get(), host.get(), &volume, nullptr, {}};
    }

    TestFolder folder;
    platform::ScriptedPrompter prompter;
    std::unique_ptr<platform::TempFolder> temp;
    std::unique_ptr<platform::Profile> settings;
    text::FragmentList fragments;
    std::unique_ptr<session::EditorSession> session;
    std::unique_ptr<vsthost::EffectHost> host;
    document::MasterVolumeSetting volume;
};

inline vsthost::PluginListEntry pluginEntry(const std::string& name, const std::string& path) {
    vsthost::PluginListEntry entry;
    entry.name = name;
    entry.path = path;
    return entry;
}

}  // namespace mirelva::testsupport

namespace mirelva::testsupport {

// A project with one row whose mixer inserts name the plug-in files `names` (full paths), in
// order. Each name is first a link to the harmless plug-in `harmless`, so the project can be
// made by loading it, and is then pointed at its target from `targets`: the project names
// plug-ins that no test process has loaded. False when something could not be made.
inline bool writeProjectNamingPlugins(const std::string& projectPath,
                                      const std::vector<std::string>& names,
                                      const std::vector<std::string>& targets,
                                      const std::string& harmless) {
    std::vector<vsthost::PluginListEntry> entries;
    for (const std::string& name : names) {
        std::filesystem::remove(name);
        std::error_code ec;
        std::filesystem::create_symlink(harmless, name, ec);
        if (ec)
            return false;
        const std::string title = std::filesystem::path(name).stem().string();
        entries.push_back(pluginEntry(title, name));
    }
    bool written = false;
    {
        DocumentFixture doc(entries);
        doc.session->setRowText(0, u"プラグインのテストです。");
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (doc.host->loadMixerSlot(int(i), names[i], entries[i].name, -1) != 1)
                return false;
        }
        document::ProjectParts parts = doc.parts();
        written = document::writeProject(projectPath, parts);
    }
    for (std::size_t i = 0; i < names.size() && i < targets.size(); ++i) {
        std::filesystem::remove(names[i]);
        std::error_code ec;
        std::filesystem::create_symlink(targets[i], names[i], ec);
        written = written && !ec;
    }
    return written;
}

}  // namespace mirelva::testsupport
