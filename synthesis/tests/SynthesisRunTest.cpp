// Synthesis runs from text against the real engine.
#include "synthesis/SynthesisRun.h"

#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "synthesis/EngineSetup.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "text/FragmentList.h"
#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace mirelva;
using namespace mirelva::synthesis;

namespace {

// The build's binary folder, which holds the dic/ folder, onpen.ini and the onpen/ waves that the
// tests read.
const std::string kBin = MIRELVA_BIN_DIR;

// The real engine, with generate failing on demand.
class SwitchableEngine : public SpeechEngine {
  public:
    explicit SwitchableEngine(std::unique_ptr<SpeechEngine> real) : m_real(std::move(real)) {}
    bool failGenerate = false;
    int generateCalls = 0;

    // Every call except generate goes straight to the real engine.
    int32_t loadDictionary(int32_t k, const std::string& p) override {
        return m_real->loadDictionary(k, p);
    }
    int32_t unloadDictionary(int32_t k, const std::string& p) override {
        return m_real->unloadDictionary(k, p);
    }
    int32_t createUserDictionary(const std::string& p) override {
        return m_real->createUserDictionary(p);
    }
    int32_t outputRate() override { return m_real->outputRate(); }
    int32_t analyzeText(const std::u16string& t, std::u16string* a) override {
        return m_real->analyzeText(t, a);
    }
    int32_t makePhone(const std::u16string& a, EnginePhoneList* l) override {
        return m_real->makePhone(a, l);
    }
    void freePhoneList(PhoneNode* l) override { m_real->freePhoneList(l); }
    int32_t prepareText(const std::u16string& a) override { return m_real->prepareText(a); }
    int32_t preparePhones(const PhoneNode* l) override { return m_real->preparePhones(l); }
    // Counts every call; when failing, it reports no samples and returns -8 without calling the
    // real engine.
    int32_t generate(int16_t* b, int32_t c, int32_t* o) override {
        ++generateCalls;
        if (failGenerate) {
            *o = 0;
            return -8;
        }
        return m_real->generate(b, c, o);
    }
    int32_t stop() override { return m_real->stop(); }
    int32_t getMode(int32_t i, int32_t* v) override { return m_real->getMode(i, v); }
    int32_t setMode(int32_t i, int32_t v) override { return m_real->setMode(i, v); }
    int32_t getParam(int32_t i, double* a, double* b, double* c) override {
        return m_real->getParam(i, a, b, c);
    }
    int32_t setParam(int32_t i, double v) override { return m_real->setParam(i, v); }

  private:
    std::unique_ptr<SpeechEngine> m_real;
};

// A node's comparable summary; number keeps pitchBytes only for code 54, where the tests find the
// fragment or sound number.
struct Node {
    int32_t code;
    int ms;
    uint32_t number;
    bool operator==(const Node& o) const {
        return code == o.code && ms == o.ms && number == o.number;
    }
};

// Follows next until null; an empty list gives no nodes.
std::vector<Node> nodesOf(const PhoneNode* list) {
    std::vector<Node> out;
    for (const PhoneNode* n = list; n; n = n->next) {
        const int32_t code = n->phonemeCode;
        out.push_back({code, n->durationMs, code == 54 ? uint32_t(n->pitchBytes) : 0});
    }
    return out;
}

int filesIn(const std::string& folder) {
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            // Names starting with a dot are skipped, so . and .. and hidden files are not counted;
            // a folder that cannot be opened gives 0.
            n += e->d_name[0] != '.';
        }
        closedir(d);
    }
    return n;
}

class SynthesisRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // The engine is set up as start-up sets it: an empty settings file (so every default), the
        // dictionaries of the bin dic/ folder, and a user dictionary path in the test folder that
        // does not exist yet.
        m_temp = platform::TempFolder::open(m_folder.path(), &error);
        ASSERT_TRUE(m_temp) << error;
        m_settings = std::make_unique<platform::Profile>(m_folder.write("MirelvaTalk.ini", ""));
        auto dictionaries =
            dictionariesFromSettings(*m_settings, kBin + "/dic/", m_folder.file("UserDict.lad"));
        platform::ScriptedPrompter prompter;
        auto real =
            initEngine([] { return std::unique_ptr<SpeechEngine>(Sabrel3SpeechEngine::create()); },
                       *m_settings, dictionaries, &prompter);
        ASSERT_TRUE(real);
        m_engine = std::make_unique<SwitchableEngine>(std::move(real));
        m_fragments = text::FragmentList::load(kBin + "/onpen.ini");
        ASSERT_FALSE(m_fragments.empty());
    }

    // Every run shares the one wrapped engine, temp folder, settings and fragments; only the
    // progress sink varies.
    RunContext context(platform::ProgressSink* progress = nullptr) {
        RunContext c;
        c.engine = m_engine.get();
        c.temp = m_temp.get();
        c.settings = m_settings.get();
        c.fragments = &m_fragments;
        c.progress = progress;
        return c;
    }

    testsupport::TestFolder m_folder;
    std::unique_ptr<platform::TempFolder> m_temp;
    std::unique_ptr<platform::Profile> m_settings;
    std::unique_ptr<SwitchableEngine> m_engine;
    text::FragmentList m_fragments;
};

}  // namespace

TEST_F(SynthesisRunTest, FragmentsAndWordsBecomePiecesAndNodes) {
    // The first two fragments of the list by name, then a word.
    const auto& f = m_fragments.entries();
    // Fragment names go between full-width angle brackets, and each one gives a node 54 carrying
    // its number.
    std::u16string text = u"＜" + f[0].name + u"＞＜" + f[1].name + u"＞こんにちは";
    RunResult r = runFromText(context(), text, RunPass::First);
    ASSERT_EQ(r.status, 0);
    ASSERT_FALSE(r.wavePath.empty());
    auto nodes = nodesOf(r.list.get());
    ASSERT_GE(nodes.size(), 4u);
    // The two fragment nodes come first, in the order of the text.
    EXPECT_EQ(nodes[0].code, 54);
    EXPECT_EQ(nodes[0].number, uint32_t(f[0].number));
    EXPECT_EQ(nodes[1].code, 54);
    EXPECT_EQ(nodes[1].number, uint32_t(f[1].number));
    for (int i = 0; i < 2; ++i) {
        auto file =
            wave::readWaveHeader(kBin + "/onpen/" + std::to_string(f[size_t(i)].number) + ".wav");
        ASSERT_TRUE(file);
        // A fragment node lasts as long as its wave, frames*1000/rate, within 10 ms: for example,
        // 22050 frames at 44100 Hz are 500 ms.
        EXPECT_NEAR(nodes[size_t(i)].ms, file->frameCount * 1000.0 / file->format.sampleRate, 10);
    }
    EXPECT_EQ(nodes[2].code, 47);  // the word's own list follows
    // The file is 44100 Hz stereo and as long as the pieces.
    auto wave = wave::readWaveHeader(r.wavePath);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->format.sampleRate, 44100u);
    EXPECT_EQ(wave->format.channels, 2);
    double listMs = 0;
    for (const auto& n : nodes) {
        // Codes 55-64 are counted as taking no time; the wave must match the rest of the list
        // within 20 ms.
        listMs += (n.code >= 55 && n.code <= 64) ? 0 : n.ms;
    }
    EXPECT_NEAR(wave->frameCount * 1000.0 / 44100, listMs, 20);
}

TEST_F(SynthesisRunTest, FixedSoundNumbersCarryTheirOffset) {
    RunResult r = runFromText(context(), u"＜定型音2＞", RunPass::First);
    ASSERT_EQ(r.status, 0);
    auto nodes = nodesOf(r.list.get());
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].code, 54);
    // Fixed sound 2 is stored in the node as 1024 + 2 and lasts 100 ms.
    EXPECT_EQ(nodes[0].number, 1026u);
    EXPECT_NEAR(nodes[0].ms, 100, 2);

    // With text commands off the tag is read as text.
    m_engine->setMode(4, 0);
    r = runFromText(context(), u"＜定型音2＞", RunPass::First);
    ASSERT_EQ(r.status, 0);
    for (const auto& n : nodesOf(r.list.get())) {
        EXPECT_NE(n.code, 54);
    }
}

TEST_F(SynthesisRunTest, FallbackGivesTheSameListPhraseByPhrase) {
    const std::u16string text = u"今日はいい天気です。明日は雨でしょう。";
    RunResult whole = runFromText(context(), text, RunPass::First);
    ASSERT_EQ(whole.status, 0);

    m_engine->failGenerate = true;
    // With generate failing, the first pass reports an error and hands nothing over.
    RunResult failed = runFromText(context(), text, RunPass::First);
    EXPECT_NE(failed.status, 0);
    EXPECT_FALSE(failed.handOver);
    m_engine->failGenerate = false;

    m_engine->generateCalls = 0;
    RunResult fallback = runFromText(context(), text, RunPass::Fallback);
    ASSERT_EQ(fallback.status, 0);
    // The fallback's list equals the whole run's node for node, and its wave is within 30 ms (1323
    // frames) of it.
    EXPECT_EQ(nodesOf(fallback.list.get()), nodesOf(whole.list.get()));
    // Both sentences were rendered as phrases of their own, as long as the whole.
    auto a = wave::readWaveHeader(whole.wavePath), b = wave::readWaveHeader(fallback.wavePath);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(double(b->frameCount), double(a->frameCount), 44100 * 0.03);
    // Only the two files handed over are left; the failed run deleted its own.
    EXPECT_EQ(filesIn(m_temp->path()), 2);
}

TEST_F(SynthesisRunTest, CancellingLeavesNoFileBehind) {
    platform::ScriptedProgress cancelAtOnce(1);
    RunResult r =
        runFromText(context(&cancelAtOnce), u"キャンセルされる文章です。", RunPass::First);
    // A cancelled run leaves no path, no list and an empty temp folder, so the caller has nothing
    // to delete.
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.wavePath.empty());
    EXPECT_FALSE(r.list);
    EXPECT_EQ(filesIn(m_temp->path()), 0);
}

TEST(CopyPhrase, SlicesTheContourWithoutReadingPastIt) {
    // Three nodes of 80 ms; the contour covers only 20 frames (160 ms).
    std::vector<uint16_t> contour(20);
    for (size_t i = 0; i < contour.size(); ++i) {
        contour[i] = uint16_t(200 + i);
    }
    // The first node of 80 ms holds the whole 20-frame contour, at 8 ms a frame; the next two
    // nodes have no contour.
    phonelist::OwnedPhoneList list(phonelist::makePhoneNode(0, 80, contour.data(), contour.size()));
    list->next = phonelist::makePhoneNode(49, 80);
    list->next->next = phonelist::makePhoneNode(1, 80);
    int64_t position = 0;
    // Copies 2 nodes from the head and moves position on by their 160 ms.
    phonelist::OwnedPhoneList first = copyPhrase(list.get(), list.get(), 2, &position);
    EXPECT_EQ(position, 160);
    // Packed fields are read by value.
    const uint16_t* firstPitch = first->pitch;
    const uint32_t firstBytes = first->pitchBytes;
    ASSERT_NE(firstPitch, nullptr);
    EXPECT_EQ(firstBytes, 2u * 20);  // 160 / 8 + 1 = 21 frames wanted, 20 there
    EXPECT_EQ(firstPitch[0], 200);
    // The second phrase begins at 160 ms, which is frame 20, a frame the contour does not have.
    phonelist::OwnedPhoneList second = copyPhrase(list.get(), list->next->next, 1, &position);
    EXPECT_EQ(position, 240);
    const uint16_t* secondPitch = second->pitch;
    const uint32_t secondBytes = second->pitchBytes;
    EXPECT_EQ(secondPitch, nullptr);  // starts after the contour's end: no pitch
    EXPECT_EQ(secondBytes, 0u);
}

TEST_F(SynthesisRunTest, ModelListsAreRenderedIntoANewWave) {
    RunResult fromText = runFromText(context(), u"こんにちは。", RunPass::First);
    ASSERT_EQ(fromText.status, 0);
    auto textWave = wave::readWaveHeader(fromText.wavePath);
    ASSERT_TRUE(textWave);

    // The model's lists: the sentence, then a silence and a fixed sound.
    auto lists = [&] {
        std::vector<phonelist::OwnedPhoneList> out;
        PhoneNode* copy = nullptr;
        // Appends a copy to a null head, so copy becomes a new list that out then owns.
        phonelist::appendPhoneListCopy(copy, fromText.list.get());
        out.emplace_back(copy);
        phonelist::OwnedPhoneList sounds(phonelist::makePhoneNode(40, 200));
        sounds->next = phonelist::makePhoneNode(54, 100);
        // Fixed sound 2, with the same 1024 offset as in the tag test.
        sounds->next->pitchBytes = 1024 + 2;
        out.push_back(std::move(sounds));
        return out;
    };
    for (RunPass pass : {RunPass::First, RunPass::Fallback}) {
        auto pending = lists();
        size_t next = 0;
        // The supplier hands out the lists in order and then empty lists.
        ModelRunResult r = runFromModel(
            context(), false,
            [&] {
                return next < pending.size() ? std::move(pending[next++])
                                             : phonelist::OwnedPhoneList();
            },
            pass);
        ASSERT_EQ(r.status, 0);
        ASSERT_FALSE(r.wavePath.empty());
        EXPECT_NE(r.wavePath, fromText.wavePath);
        auto wave = wave::readWaveHeader(r.wavePath);
        ASSERT_TRUE(wave);
        // Expected length: the sentence's wave plus 200 + 100 ms, which is 13230 frames at 44100
        // Hz, within 882 frames.
        EXPECT_NEAR(double(wave->frameCount), textWave->frameCount + 44100 * 0.3, 44100 * 0.02);
    }
    // soundListText writes the fixed sound back as its tag, with a full-width digit.
    EXPECT_EQ(soundListText(lists()[1].get()->next), u"＜定型音２＞");

    ModelRunResult empty = runFromModel(
        context(), true, [] { return phonelist::OwnedPhoneList(); }, RunPass::First);
    EXPECT_TRUE(empty.clearEditor);
    EXPECT_TRUE(empty.wavePath.empty());
    empty = runFromModel(
        context(), true, [] { return phonelist::OwnedPhoneList(); }, RunPass::Fallback);
    EXPECT_FALSE(empty.clearEditor);
}

// The user dictionary at start-up: created only where there is none; one the engine cannot read
// is reported with its line and left as it is, and the engine speaks without it.
TEST(EngineSetupTest, TheUserDictionaryIsNeverWrittenOverWhenItCannotBeRead) {
    // The first line of a readable dictionary; the other-version case changes only its number.
    const std::string head = "MirelvaTalk user dictionary 1\n";
    const struct {
        const char* what;
        std::optional<std::string> bytes;  // nothing: no file
        bool warned;
        size_t words;
    } cases[] = {
        {"missing: created empty", std::nullopt, false, 0},
        {"with a byte-order mark", "\xEF\xBB\xBF" + head + "御坂\tミサカ\t2\n", false, 1},
        {"with blanks after a field", head + "御坂\tミサカ \t2\n", false, 1},
        {"another version", "MirelvaTalk user dictionary 2\n御坂\tミサカ\t2\n", true, 0},
        {"a damaged line", head + "御坂\tミサカ\t2\n初音\tはつね\t2\n", true, 0},
    };
    // Each case gets a fresh folder, settings and engine, so no two cases share a dictionary file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestFolder folder;
        platform::Profile settings(folder.write("MirelvaTalk.ini", ""));
        const std::string path = folder.file("UserDict.lad");
        if (c.bytes)
            folder.write("UserDict.lad", *c.bytes);
        platform::ScriptedPrompter prompter;
        const EngineDictionaries dictionaries =
            dictionariesFromSettings(settings, kBin + "/dic/", path);
        std::unique_ptr<SpeechEngine> engine =
            initEngine([] { return std::unique_ptr<SpeechEngine>(Sabrel3SpeechEngine::create()); },
                       settings, dictionaries, &prompter);
        ASSERT_TRUE(engine);
        // Only an unreadable dictionary shows a prompt, and then exactly one.
        ASSERT_EQ(prompter.shown().size(), c.warned ? 1u : 0u);
        std::vector<UserWord> words;
        if (c.warned) {
            const std::string& text = prompter.shown()[0].text;
            EXPECT_EQ(text.rfind(kUserDictionaryProblemMessage, 0), 0u) << text;
            EXPECT_NE(text.find(path + ": line "), std::string::npos) << text;
            // The file stays byte for byte as it was, also after the failed addUserWord: a
            // dictionary the engine cannot read is never rewritten.
            EXPECT_EQ(platform::readWholeFile(path), c.bytes);
            EXPECT_NE(engine->listUserWords(path, &words), 0);
            EXPECT_NE(engine->addUserWord(path, {u"初音", u"ハツネ", 2}), 0);
            EXPECT_EQ(platform::readWholeFile(path), c.bytes);
        } else {
            // A byte-order mark and a blank after a field are accepted and give one word; a
            // missing file is created with none.
            ASSERT_EQ(engine->listUserWords(path, &words), 0);
            EXPECT_EQ(words.size(), c.words);
        }
        // Each case takes its engine down with the dictionaries it was set up with.
        takeDownEngine(engine, dictionaries);
    }
}
