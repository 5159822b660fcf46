// Project files written and read with the real engine, real and test plug-ins.
#include "document/ProjectFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "document/testing/DocumentFixture.h"
#include "platform/Profile.h"
#include "platform/Text.h"

namespace mirelva::document {
namespace {

using testsupport::DocumentFixture;
using testsupport::pluginEntry;

const std::string kBin = MIRELVA_BIN_DIR;
const std::string kEqualizer = kBin + "/VSTPlugins/EQ Filter/2BandEQ.so";
const std::string kGain = VSTHOST_TEST_PLUGIN_DIR "/tp_gain.so";
const std::string kCompressor = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";

std::vector<vsthost::PluginListEntry> plugins() {
    return {pluginEntry("2BandEQ", kEqualizer), pluginEntry("tp_gain", kGain),
            pluginEntry("compressor-stereo", kCompressor)};
}

std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Where the voice block starts: after the signature, the count and the records.
std::size_t voiceBlockAt(const std::string& bytes) {
    std::size_t at = kProjectSignatureSize;
    const std::uint32_t count = u32At(bytes, at);
    at += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        at += 4 + u32At(bytes, at);
        at += 4 + u32At(bytes, at);
    }
    return at;
}

// Three rows (one with an edited pitch, one with a sound-fragment tag), 2BandEQ and a test
// plug-in in the voice slots, an LSP compressor with a changed parameter in mixer slot 2.
void buildDocument(DocumentFixture& doc) {
    session::EditorSession& session = *doc.session;
    ASSERT_TRUE(session.setRowText(0, u"今日は良い天気です。"));
    ASSERT_TRUE(session.appendRow(u"＜音片１＞びっくりしました。"));
    ASSERT_TRUE(session.appendRow(u"さようなら。"));
    for (int i = 0; i < 3; ++i) {
        session.activateRow(i, true);
        ASSERT_EQ(session.synthesizeActiveRow(), 0) << i;
    }
    session.activateRow(0, true);
    auto& segment = session.editor().model().segments.at(3);
    for (double& hz : segment.pitchHz)
        hz *= 1.25;
    ASSERT_EQ(session.resynthesizeFromModel(false), 0);
    session.activateRow(1, true);

    vsthost::EffectHost& host = *doc.host;
    ASSERT_EQ(host.loadVoiceSlot(0, kEqualizer, "2BandEQ", -1), 1);
    ASSERT_EQ(host.loadVoiceSlot(1, kGain, "tp_gain", -1), 1);
    ASSERT_EQ(host.loadMixerSlot(2, kCompressor, "compressor-stereo", -1), 1);
    host.voiceSlot(0)->setParameter(1, 0.75f);
    host.mixerSlot(2)->setParameter(1, 0.25f);
    doc.volume.set(0.5f);
}

TEST(ProjectFileTest, NewDocumentLayout) {
    DocumentFixture doc;
    ProjectParts parts = doc.parts();
    const std::string bytes = projectBytes(parts);
    ASSERT_EQ(bytes.substr(0, kProjectSignatureSize), projectSignature());
    EXPECT_EQ(projectSignature().size(), kProjectSignatureSize);
    EXPECT_EQ(u32At(bytes, 58), 1u);  // one row
    EXPECT_EQ(u32At(bytes, 62), 0u);  // with no text
    const std::uint32_t stateSize = u32At(bytes, 66);
    EXPECT_GT(stateSize, 0u);  // the empty editor's record
    EXPECT_EQ(bytes.compare(70, 4, "0002"), 0);

    // Two empty voice slots of 84 bytes, four empty mixer slots and the volume: 348.
    const std::size_t voice = voiceBlockAt(bytes);
    EXPECT_EQ(voice, 70 + stateSize);
    EXPECT_EQ(u32At(bytes, voice), kTagVoiceBlock);
    EXPECT_EQ(u32At(bytes, voice + 4), 2u * 84);
    const std::size_t mixer = voice + 8 + 2 * 84;
    EXPECT_EQ(u32At(bytes, mixer), kTagMixerBlock);
    EXPECT_EQ(u32At(bytes, mixer + 4), 348u);
    ASSERT_EQ(bytes.size(), mixer + 8 + 348 + 4);
    EXPECT_EQ(u32At(bytes, bytes.size() - 4), 0u);  // the current row
}

// Saves the document to `path`, loads it into a fresh document and saves that to `again`.
void loadAndSaveAgain(const std::string& path, const std::string& again) {
    DocumentFixture doc(plugins());
    ProjectParts parts = doc.parts();
    ASSERT_EQ(loadProject(path, parts), ProjectLoad::Loaded);
    EXPECT_TRUE(doc.prompter.texts().empty());
    EXPECT_EQ(doc.session->rowCount(), 3u);
    EXPECT_EQ(doc.session->activeIndex(), 1);
    EXPECT_EQ(doc.volume.value(), 0.5f);
    ASSERT_NE(doc.host->mixerSlot(2), nullptr);
    EXPECT_FLOAT_EQ(doc.host->mixerSlot(2)->parameter(1), 0.25f);
    EXPECT_FLOAT_EQ(doc.host->voiceSlot(0)->parameter(1), 0.75f);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(doc.session->row(i).data->waveFilePath.empty()) << i;
    ASSERT_TRUE(writeProject(again, parts));
}

// Pitch read from a state stream is kept within 110…784 Hz, so the unvoiced points (0 Hz) of a
// freshly synthesized row come back at 110 Hz: the first load may change those values, and
// from then on a document saves, loads and saves again byte for byte.
TEST(ProjectFileTest, SavedLoadedAndSavedAgainIsByteIdentical) {
    testsupport::TestFolder files;
    const std::string path = files.file("three rows.tlk");
    std::string first;
    {
        DocumentFixture doc(plugins());
        buildDocument(doc);
        ProjectParts parts = doc.parts();
        ASSERT_TRUE(writeProject(path, parts));
        first = *platform::readWholeFile(path);
        // Looking at the rows' stored checksums (as play and export do) keeps the records whole.
        EXPECT_EQ(doc.session->prepareAllRows().size(), 3u);
        const std::string after = projectBytes(parts);
        EXPECT_TRUE(after.substr(0, voiceBlockAt(after)) == first.substr(0, voiceBlockAt(first)));

        // The voice block's size is exactly its two slot chunks.
        const std::size_t voice = voiceBlockAt(first);
        const std::uint32_t size = u32At(first, voice + 4);
        const std::uint32_t slot0 = u32At(first, voice + 8 + 4);
        const std::uint32_t slot1 = u32At(first, voice + 8 + 8 + slot0 + 4);
        EXPECT_EQ(size, 8 + slot0 + 8 + slot1);
        EXPECT_EQ(u32At(first, voice + 8 + size), kTagMixerBlock);
    }
    const std::string second = files.file("second.tlk");
    const std::string third = files.file("third.tlk");
    loadAndSaveAgain(path, second);
    loadAndSaveAgain(second, third);
    const std::string secondBytes = *platform::readWholeFile(second);
    EXPECT_TRUE(*platform::readWholeFile(third) == secondBytes);  // (too long to print)
    // The first save differs from the second only inside the rows' pitch values.
    ASSERT_EQ(secondBytes.size(), first.size());
    const std::size_t voice = voiceBlockAt(first);
    EXPECT_EQ(secondBytes.substr(voice), first.substr(voice));
}

// A project made on one machine opens on another whose plug-ins lie elsewhere: a plug-in of
// the plug-in folders is stored by its name and found in the other machine's list; one from
// outside them keeps its path; an older project with this machine's absolute path finds it by
// its file name too.
TEST(ProjectFileTest, PluginsOfThePluginFoldersTravelByName) {
    namespace fs = std::filesystem;
    testsupport::TestFolder files;
    const std::string here = files.file("tree/bin/VSTPlugins/");
    const std::string there = files.file("prefix/lib/vst/");
    for (const std::string& folder : {here, there}) {
        fs::create_directories(folder + "EQ Filter");
        fs::copy_file(kEqualizer, folder + "EQ Filter/2BandEQ.so");
    }
    for (const bool portable : {true, false}) {
        const std::string path = files.file(portable ? "portable.tlk" : "old.tlk");
        {
            DocumentFixture doc({pluginEntry("2BandEQ", here + "EQ Filter/2BandEQ.so"),
                                 pluginEntry("tp_gain", kGain)});
            ASSERT_EQ(doc.host->loadMixerSlot(0, here + "EQ Filter/2BandEQ.so", "2BandEQ", -1), 1);
            ASSERT_EQ(doc.host->loadMixerSlot(1, kGain, "tp_gain", -1), 1);
            doc.host->mixerSlot(0)->setParameter(1, 0.75f);
            ProjectParts parts = doc.parts();
            if (portable)
                parts.pluginFolders = [&] {
                    return std::vector<std::string>{files.file("tree/bin/../bin/VSTPlugins")};
                };
            ASSERT_TRUE(writeProject(path, parts));
        }
        const std::string bytes = *platform::readWholeFile(path);
        const auto stored = [&](const std::string& text) {
            return bytes.find(platform::utf16ToLeBytes(platform::utf8ToUtf16(text))) !=
                   std::string::npos;
        };
        EXPECT_EQ(stored(here), !portable);
        EXPECT_TRUE(stored(kGain)) << portable;

        DocumentFixture doc({pluginEntry("tp_gain", kGain),
                             pluginEntry("2BandEQ", there + "EQ Filter/2BandEQ.so")});
        ProjectParts parts = doc.parts();
        fs::rename(files.file("tree"), files.file("gone"));
        ASSERT_EQ(loadProject(path, parts), ProjectLoad::Loaded) << portable;
        fs::rename(files.file("gone"), files.file("tree"));
        ASSERT_NE(doc.host->mixerSlot(0), nullptr) << portable;
        EXPECT_EQ(platform::utf16ToUtf8(doc.host->mixerSlot(0)->path()),
                  there + "EQ Filter/2BandEQ.so");
        EXPECT_FLOAT_EQ(doc.host->mixerSlot(0)->parameter(1), 0.75f);
        ASSERT_NE(doc.host->mixerSlot(1), nullptr) << portable;
        EXPECT_EQ(platform::utf16ToUtf8(doc.host->mixerSlot(1)->path()), kGain);
        EXPECT_TRUE(doc.prompter.texts().empty()) << portable;
    }
}

TEST(ProjectFileTest, ForeignOldAndDamagedFiles) {
    DocumentFixture source(plugins());
    ASSERT_EQ(source.host->loadMixerSlot(0, kGain, "tp_gain", -1), 1);
    source.session->setRowText(0, u"あ");
    source.volume.set(0.25f);
    ProjectParts sourceParts = source.parts();
    const std::string valid = projectBytes(sourceParts);
    const std::size_t voice = voiceBlockAt(valid);
    const std::uint32_t voiceSize = u32At(valid, voice + 4);

    std::string foreign = valid;
    foreign[40] ^= 1;
    // An older project has four other bytes where the voice block stands.
    std::string old = valid.substr(0, voice) + "abcd" + valid.substr(voice + 8 + voiceSize);

    DocumentFixture doc(plugins());
    ProjectParts parts = doc.parts();
    {
        SCOPED_TRACE("another signature: no rows read, the blocks after it still are");
        ASSERT_EQ(loadProjectBytes(foreign, parts), ProjectLoad::Foreign);
        EXPECT_EQ(doc.session->rowCount(), 1u);
        EXPECT_EQ(doc.session->row(0).text, u"");
    }
    {
        SCOPED_TRACE("no voice block");
        doc.volume.set(1.0f);
        ASSERT_EQ(loadProjectBytes(old, parts), ProjectLoad::Loaded);
        EXPECT_EQ(doc.session->row(0).text, u"あ");
        EXPECT_NE(doc.host->mixerSlot(0), nullptr);
        EXPECT_EQ(doc.volume.value(), 0.25f);
    }
    // Every cut of the file reads without harm; a cut inside the records is damage.
    for (std::size_t cut = 0; cut < valid.size(); ++cut) {
        const ProjectContents contents = parseProject(std::string_view(valid).substr(0, cut));
        if (cut > kProjectSignatureSize && cut < voice) {
            EXPECT_TRUE(contents.damaged) << cut;
        }
    }
    // Counts and lengths beyond the file.
    for (std::size_t at : {std::size_t(58), std::size_t(62), voice + 4}) {
        std::string bad = valid;
        for (int i = 0; i < 4; ++i)
            bad[at + std::size_t(i)] = '\x7f';
        EXPECT_TRUE(parseProject(bad).damaged) << at;
        EXPECT_EQ(loadProjectBytes(bad, parts), ProjectLoad::Damaged) << at;
    }
}

// The master volume of a project passes the mixer's fader rules before playback sees it: a
// value that is not a finite number is the default 1.0 (a sign of damage, not of a choice);
// a finite one is held within the fader's 0..2, and a subnormal one is silence.
TEST(ProjectFileTest, MasterVolumeFromAFileIsChecked) {
    struct Case {
        const char* what;
        std::uint32_t bits;
        float volume;
    } cases[] = {
        {"quiet NaN", 0x7fc00000u, 1.0f},
        {"negative NaN", 0xffc00000u, 1.0f},
        {"signalling NaN", 0x7f800001u, 1.0f},
        {"+Inf", 0x7f800000u, 1.0f},
        {"-Inf", 0xff800000u, 1.0f},
        {"-0.5", 0xbf000000u, 0.0f},
        {"-FLT_MAX", 0xff7fffffu, 0.0f},
        {"5.0", 0x40a00000u, 2.0f},
        {"FLT_MAX", 0x7f7fffffu, 2.0f},
        {"smallest subnormal", 0x00000001u, 0.0f},
        {"largest subnormal", 0x007fffffu, 0.0f},
        {"negative subnormal", 0x80000001u, 0.0f},
        {"0", 0x00000000u, 0.0f},
        {"0.5", 0x3f000000u, 0.5f},
        {"1.5", 0x3fc00000u, 1.5f},
        {"2.0", 0x40000000u, 2.0f},
    };
    DocumentFixture doc;
    ProjectParts parts = doc.parts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The signature, no rows, four bytes where an older file has no voice block, a mixer
        // block holding only the volume chunk, no current row.
        std::string bytes = projectSignature();
        for (std::uint32_t v : {0u, 0u, kTagMixerBlock, 12u, kTagVolume, 4u, c.bits, 0xffffffffu}) {
            char le[4];
            std::memcpy(le, &v, 4);
            bytes.append(le, 4);
        }
        const ProjectContents contents = parseProject(bytes);
        ASSERT_TRUE(contents.masterVolume);
        EXPECT_EQ(*contents.masterVolume, c.volume);
        doc.volume.set(0.75f);
        EXPECT_EQ(loadProjectBytes(bytes, parts), ProjectLoad::Loaded);
        EXPECT_EQ(doc.volume.value(), c.volume);
        float given = 0;
        std::memcpy(&given, &c.bits, 4);
        doc.volume.set(given);
        EXPECT_EQ(doc.volume.value(), c.volume);
        EXPECT_EQ(doc.volume.masterVolume(), c.volume);
    }
}

}  // namespace
}  // namespace mirelva::document
