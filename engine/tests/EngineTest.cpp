// The engine through its C interface, with the real MeCab dictionary and voice.
#include "engine/include/sabrel3.h"

#include "dsp/testing/Measure.h"
#include "engine/testing/LongRow.h"
#include "phonelist/PhoneList.h"
#include "platform/Profile.h"
#include "platform/Text.h"
#include "platform/testing/TestFolder.h"
#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

using mirelva::phonelist::OwnedPhoneList;
using mirelva::platform::utf16ToUtf8;
using mirelva::platform::utf8ToUtf16;
using mirelva::testsupport::TestFolder;

namespace {

const std::string kDic = std::string(MIRELVA_BIN_DIR) + "/dic/";
constexpr int kRate = 22050;

const uint16_t* w(const std::u16string& s) {
    return reinterpret_cast<const uint16_t*>(s.c_str());
}
// Literals keep their storage, so records may hold on to them.
const uint16_t* w(const char16_t* s) {
    return reinterpret_cast<const uint16_t*>(s);
}

struct Node {
    int code;
    int ms;
};

std::vector<Node> nodesOf(const PhoneNode* list) {
    std::vector<Node> out;
    for (const PhoneNode* n = list; n; n = n->next) {
        out.push_back({n->phonemeCode, n->durationMs});
    }
    return out;
}

bool untimed(int code) {
    return (code >= 41 && code <= 44) || code == 53 || (code >= 55 && code <= 64);
}

// Start ms of every node, on the list's own time line.
std::vector<double> startsOf(const std::vector<Node>& nodes) {
    std::vector<double> out;
    double t = 0;
    for (const auto& n : nodes) {
        out.push_back(t);
        if (!untimed(n.code)) {
            t += n.ms;
        }
    }
    out.push_back(t);
    return out;
}

double rms(const std::vector<int16_t>& x, double fromMs, double toMs) {
    return mirelva::testsupport::rmsOf(x, kRate, fromMs, toMs);
}

double pitchAt(const std::vector<int16_t>& x, double fromMs, double toMs) {
    return mirelva::testsupport::pitchAt(x, kRate, fromMs, toMs);
}

// Share of the signal's power above `hz` (by first differences as a cheap high-pass).
double trebleShare(const std::vector<int16_t>& x) {
    double hi = 0, all = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        double d = double(x[i]) - x[i - 1];
        hi += d * d;
        all += double(x[i]) * x[i];
    }
    return all > 0 ? hi / all : 0;
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open());
        m_user = utf8ToUtf16(m_folder.file("UserDict.lad"));
        ASSERT_EQ(Sabrel3_createUserDictionaryW(m_h, w(m_user)), SABREL3_OK);
    }
    void TearDown() override { Sabrel3_destroy(m_h); }

    void open() {
        ASSERT_EQ(Sabrel3_create(&m_h), SABREL3_OK);
        for (auto [kind, name] : {std::pair{SABREL3_DIC_LANGUAGE, "wd2k07-20131212.DIC"},
                                  {SABREL3_DIC_WAVE, "mirelva22f_20140114b.vsd"},
                                  {SABREL3_DIC_PROSODY, "prdbdic3_normal.bin"},
                                  {SABREL3_DIC_VOICE_DB, "mirelva_f.db"}}) {
            ASSERT_EQ(load(kind, kDic + name), SABREL3_OK) << name;
        }
    }

    // Runs `body` with the helpers speaking to an engine made while `variable` was `value`.
    void withEngineMadeWith(const char* variable, const char* value,
                            const std::function<void()>& body) {
        setenv(variable, value, 1);
        withAnotherEngine(body);
        unsetenv(variable);
    }

    // ... to a second engine, made as the first.
    void withAnotherEngine(const std::function<void()>& body) {
        SABREL3_HANDLE normal = m_h;
        open();
        if (!HasFatalFailure()) {
            body();
        }
        Sabrel3_destroy(m_h);
        m_h = normal;
    }

    // ... one that gives the voice at most `seconds` at once, so that ordinary sentences are
    // cut as a long row is.
    void withStretchLimit(const char* seconds, const std::function<void()>& body) {
        withEngineMadeWith("SABREL3_MAX_STRETCH_SECONDS", seconds, body);
    }

    int32_t load(int32_t kind, const std::string& path) {
        return Sabrel3_loadDictionaryW(m_h, kind, w(utf8ToUtf16(path)), 0);
    }

    std::u16string analyse(const std::string& text) {
        std::u16string t = utf8ToUtf16(text);
        uint16_t* out = nullptr;
        int32_t bytes = 0;
        EXPECT_EQ(Sabrel3_analyzeTextW(m_h, w(t), int32_t(t.size() * 2), &out, &bytes, 0),
                  SABREL3_OK);
        std::u16string s = out ? std::u16string(reinterpret_cast<char16_t*>(out), size_t(bytes) / 2)
                               : std::u16string();
        Sabrel3_freeString(out);
        return s;
    }

    OwnedPhoneList phones(const std::u16string& analysed) {
        PhoneNode* list = nullptr;
        EXPECT_EQ(
            Sabrel3_makePhoneW(m_h, 2, w(analysed), int32_t(analysed.size() * 2), &list, 0, 0),
            SABREL3_OK);
        // Copy into our own memory, as the editor does, so that tests may edit it.
        PhoneNode* copy = nullptr;
        mirelva::phonelist::appendPhoneListCopy(copy, list);
        Sabrel3_freePhoneList(list);
        return OwnedPhoneList(copy);
    }

    std::vector<int16_t> generateAll() {
        std::vector<int16_t> out;
        int16_t block[512];
        int32_t s;
        do {
            int32_t got = 0;
            s = Sabrel3_generate(m_h, block, 1024, &got, 0);
            EXPECT_TRUE(s == SABREL3_OK || s == SABREL3_MORE) << s;
            out.insert(out.end(), block, block + got / 2);
        } while (s == SABREL3_MORE);
        EXPECT_EQ(Sabrel3_stop(m_h), SABREL3_OK);
        return out;
    }

    std::vector<int16_t> render(const PhoneNode* list) {
        EXPECT_EQ(Sabrel3_prepareW(m_h, 3, list, int32_t(sizeof(PhoneNode)), 0), SABREL3_OK);
        return generateAll();
    }

    std::vector<int16_t> say(const std::string& text) {
        return render(phones(analyse(text)).get());
    }

    SABREL3_HANDLE m_h = nullptr;
    TestFolder m_folder;
    std::u16string m_user;
};

// A list that reads as one utterance (one leading and one final silence) and audio that is as
// long as the list and has its voice in every vowel, wherever the stretches were cut.
void expectOneUtteranceSpokenThroughout(const std::u16string& analysed, const PhoneNode* list,
                                        const std::vector<int16_t>& audio,
                                        const std::string& what) {
    const auto nodes = nodesOf(list);
    const auto starts = startsOf(nodes);
    ASSERT_GE(nodes.size(), 3u) << what;
    EXPECT_EQ(nodes.front().code, 47) << what;
    EXPECT_EQ(nodes.back().code, 50) << what;
    auto count = [&](std::initializer_list<int> codes) {
        return std::count_if(nodes.begin(), nodes.end(), [&](const Node& n) {
            return std::find(codes.begin(), codes.end(), n.code) != codes.end();
        });
    };
    EXPECT_EQ(count({47, 50}), 2) << what;
    // A pause node for every pause and sentence end but the last.
    const auto breaks = std::count_if(analysed.begin(), analysed.end(),
                                      [](char16_t c) { return c == u'，' || c == u'．'; });
    EXPECT_EQ(count({48, 49}), std::max<long>(breaks - 1, 0)) << what;
    EXPECT_NEAR(audio.size() * 1000.0 / kRate, starts.back(), 10) << what;
    int vowels = 0, quiet = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const int c = nodes[i].code;
        if (((c >= 0 && c <= 4) || c == 39) && nodes[i].ms >= 60) {
            ++vowels;
            quiet += rms(audio, starts[i] + 10, starts[i + 1] - 10) < 300;
        }
    }
    EXPECT_GT(vowels, 0) << what;
    EXPECT_LE(quiet, vowels / 50) << what << ": " << quiet << " of " << vowels << " vowels silent";
}

}  // namespace

TEST_F(EngineTest, ReportsItsFormat) {
    Sabrel3DictionaryInfo info[2] = {};
    int32_t count = 2;
    ASSERT_EQ(Sabrel3_getDictionaryInfo(m_h, SABREL3_DIC_WAVE, info, &count), SABREL3_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(info[0].sampleRate, kRate);
    EXPECT_GT(info[0].basePitch64, 64 * 100);
    int32_t format = 0;
    ASSERT_EQ(Sabrel3_getOutputFormat(m_h, &format), SABREL3_OK);
    EXPECT_EQ(format, SABREL3_FORMAT_PCM16);
    Sabrel3DictionaryInfo record{};
    ASSERT_EQ(Sabrel3_getWaveDicFormatA(3, (kDic + "mirelva22f_20140114b.vsd").c_str(), &record),
              SABREL3_OK);
    EXPECT_EQ(record.sampleRate, kRate);
}

TEST_F(EngineTest, SentencesBecomeSpeechWhereThePhoneListSays) {
    for (const char* text :
         {"こんにちは。", "今日はいい天気ですね。", "東京タワーに行きました、すごいでしょう？",
          "2024年1月15日に会議があります。"}) {
        auto list = phones(analyse(text));
        ASSERT_TRUE(list) << text;
        auto nodes = nodesOf(list.get());
        auto starts = startsOf(nodes);
        auto audio = render(list.get());
        // The audio is as long as the list says, to within a few ms.
        EXPECT_NEAR(audio.size() * 1000.0 / kRate, starts.back(), 10) << text;
        EXPECT_GT(starts.back(), 400) << text;
        // Vowels carry energy; the leading silence does not.
        double vowelEnergy = 0, silence = rms(audio, 0, std::max(0.0, starts[1] - 20));
        int vowels = 0;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].code >= 0 && nodes[i].code <= 4 && nodes[i].ms >= 40) {
                vowelEnergy += rms(audio, starts[i] + 10, starts[i + 1] - 10);
                ++vowels;
            }
        }
        ASSERT_GT(vowels, 0) << text;
        EXPECT_GT(vowelEnergy / vowels, 20 * (silence + 1)) << text;
    }
}

TEST_F(EngineTest, AnUtteranceLongerThanTheVoiceTakesIsSpokenInStretches) {
    const std::u16string analysed = analyse(utf16ToUtf8(mirelva::testsupport::longRow(705)));
    auto list = phones(analysed);
    ASSERT_TRUE(list);
    ASSERT_GT(startsOf(nodesOf(list.get())).back(), 120000);
    expectOneUtteranceSpokenThroughout(analysed, list.get(), render(list.get()), "705 characters");
}

TEST_F(EngineTest, ShortStretchLimitsCutEveryKindOfUtteranceAndLeaveShortOnesAlone) {
    const std::string shortSentence = "今日はいい天気ですね。";
    auto normalList = phones(analyse(shortSentence));
    const auto normalAudio = render(normalList.get());
    withStretchLimit("4", [&] {
        std::string longVowel;
        for (int i = 0; i < 80; ++i) {
            longVowel += "ー";
        }
        // Cut at sentence ends and pauses; between phrases and, when rendered, between moras;
        // inside the one phrase.
        const struct {
            const char* what;
            std::string text;
        } cases[] = {
            {"sentences",
             "朝の駅前はいつもより静かで、通りを歩く人の数も少なかった。"
             "私たちは午後三時に図書館の入口で待ち合わせることにした。"},
            {"phrases without a pause", "東京特許許可局長東京特許許可局長東京特許許可局長"},
            {"one long phrase", longVowel},
        };
        for (const auto& c : cases) {
            const std::u16string analysed = analyse(c.text);
            auto list = phones(analysed);
            ASSERT_TRUE(list) << c.what;
            ASSERT_GT(startsOf(nodesOf(list.get())).back(), 5000) << c.what;
            expectOneUtteranceSpokenThroughout(analysed, list.get(), render(list.get()), c.what);
        }
        // What fits is predicted and rendered in one go, as without a limit.
        auto list = phones(analyse(shortSentence));
        ASSERT_TRUE(list);
        auto shape = [](const PhoneNode* l) {
            std::vector<std::pair<int, int>> out;
            for (const Node& n : nodesOf(l)) {
                out.push_back({n.code, n.ms});
            }
            return out;
        };
        EXPECT_LT(startsOf(nodesOf(list.get())).back(), 3500);
        EXPECT_EQ(shape(list.get()), shape(normalList.get()));
        EXPECT_EQ(std::vector<uint16_t>(list->pitch, list->pitch + list->pitchBytes / 2),
                  std::vector<uint16_t>(normalList->pitch,
                                        normalList->pitch + normalList->pitchBytes / 2));
        EXPECT_EQ(render(list.get()), normalAudio);
    });
}

TEST_F(EngineTest, RendersAnEditedListAsDrawn) {
    auto list = phones(analyse("あおいうみ。"));
    auto original = render(list.get());
    auto nodes = nodesOf(list.get());

    // Lengthen the second vowel by 100 ms and raise the fourth to 300 Hz.
    std::vector<int> vowels;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].code >= 0 && nodes[i].code <= 4) {
            vowels.push_back(int(i));
        }
    }
    ASSERT_GE(vowels.size(), 4u);
    PhoneNode* n = list.get();
    for (int i = 0; i < vowels[1]; ++i) {
        n = n->next;
    }
    n->durationMs = uint16_t(n->durationMs + 100);
    nodes = nodesOf(list.get());
    auto starts = startsOf(nodes);
    // The contour on the first node covers the utterance in 8 ms frames.
    uint16_t* contour = list->pitch;
    const size_t frames = list->pitchBytes / 2;
    std::vector<uint16_t> longer(frames + 13);
    std::copy(contour, contour + frames, longer.begin());
    const int raised = vowels[3];
    for (size_t k = 0; k < longer.size(); ++k) {
        double t = k * 8.0;
        if (t >= starts[size_t(raised)] && t < starts[size_t(raised) + 1]) {
            longer[k] = 300;
        }
    }
    std::free(list->pitch);
    list->pitch = static_cast<uint16_t*>(std::malloc(longer.size() * 2));
    std::copy(longer.begin(), longer.end(), list->pitch);
    list->pitchBytes = uint32_t(longer.size() * 2);

    auto edited = render(list.get());
    EXPECT_NEAR((double(edited.size()) - double(original.size())) * 1000 / kRate, 100, 16);
    const double mid = (starts[size_t(raised)] + starts[size_t(raised) + 1]) / 2;
    EXPECT_NEAR(pitchAt(edited, mid - 20, mid + 20), 300, 9);
}

TEST_F(EngineTest, ParametersDoWhatTheySay) {
    const std::string text = "あらゆる現実を、自分のほうへねじ曲げたのだ。";
    auto base = say(text);
    const double baseMs = base.size() * 1000.0 / kRate;
    auto setAndSay = [&](int32_t id, double value) {
        EXPECT_EQ(Sabrel3_setParam(m_h, id, value), SABREL3_OK);
        auto out = say(text);
        Sabrel3_resetParams(m_h);
        return out;
    };
    // Speed 9 with rate 9 is 1.65 times as fast.
    Sabrel3_setParam(m_h, SABREL3_PARAM_SPEED_RATE, 9);
    auto fast = setAndSay(SABREL3_PARAM_SPEED, 9);
    EXPECT_NEAR(baseMs / (fast.size() * 1000.0 / kRate), 1.65, 0.05);

    auto loud = setAndSay(SABREL3_PARAM_VOLUME, 7);  // +4 dB, short of clipping
    EXPECT_NEAR(rms(loud, 0, 1e9) / rms(base, 0, 1e9), std::pow(10, 4 / 20.0), 0.03);

    auto high = setAndSay(SABREL3_PARAM_PITCH, 5);  // x sqrt 2
    auto pitchRatio = [&](const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
        std::vector<double> ratios;
        for (double t = 200; t + 40 < baseMs - 200; t += 40) {
            double pa = pitchAt(a, t, t + 40), pb = pitchAt(b, t, t + 40);
            if (pa > 0 && pb > 0 && rms(b, t, t + 40) > 500) {
                ratios.push_back(pa / pb);
            }
        }
        std::sort(ratios.begin(), ratios.end());
        return ratios.empty() ? 0 : ratios[ratios.size() / 2];
    };
    EXPECT_NEAR(pitchRatio(high, base), std::sqrt(2.0), 0.07);

    auto bright = setAndSay(SABREL3_PARAM_TONE, 9);
    EXPECT_GT(trebleShare(bright), trebleShare(base) * 1.1);
    auto dull = setAndSay(SABREL3_PARAM_FILTER, 9);
    EXPECT_LT(trebleShare(dull), trebleShare(base) * 0.5);

    // Intonation widens the pitch movement of the phone list itself.
    auto spread = [&](const OwnedPhoneList& l) {
        std::vector<double> logs;
        for (size_t k = 0; k < l->pitchBytes / 2; ++k) {
            if (l->pitch[k] > 0) {
                logs.push_back(std::log(double(l->pitch[k])));
            }
        }
        double mean = std::accumulate(logs.begin(), logs.end(), 0.0) / double(logs.size());
        double var = 0;
        for (double v : logs) {
            var += (v - mean) * (v - mean);
        }
        return std::sqrt(var / double(logs.size()));
    };
    auto natural = phones(analyse(text));
    Sabrel3_setParam(m_h, SABREL3_PARAM_INTONATION, 3);
    auto lively = phones(analyse(text));
    Sabrel3_resetParams(m_h);
    EXPECT_NEAR(spread(lively) / spread(natural), 2.0, 0.1);

    double lo, hi, cur;
    EXPECT_EQ(Sabrel3_getParam(m_h, SABREL3_PARAM_SPEED, &lo, &hi, &cur), SABREL3_OK);
    EXPECT_EQ(cur, 6);
    EXPECT_EQ(Sabrel3_setParam(m_h, SABREL3_PARAM_SPEED, 10), SABREL3_E_ARGUMENT);
    EXPECT_EQ(Sabrel3_setParam(m_h, 6, 1), SABREL3_E_ARGUMENT);
}

TEST_F(EngineTest, FixedSoundsThroughTheEngine) {
    struct Case {
        const char* piece;
        double ms;
    } cases[] = {{"＜定型音25＞", 400}, {"＜定型音59＞", 400}, {"＜定型音64＞", 800}};
    for (const auto& c : cases) {
        std::u16string analysed = analyse(c.piece);
        ASSERT_EQ(Sabrel3_prepareW(m_h, 2, w(analysed), int32_t(analysed.size() * 2), 0),
                  SABREL3_OK);
        auto audio = generateAll();
        EXPECT_NEAR(audio.size() * 1000.0 / kRate, c.ms, 10) << c.piece;
        EXPECT_GT(rms(audio, 0, c.ms), 1000) << c.piece;
        auto list = phones(analysed);
        auto nodes = nodesOf(list.get());
        EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const Node& n) {
            return n.code == 54;
        })) << c.piece;
    }
    // A fragment plays its file from the onpen folder beside the programs.
    auto fragment = mirelva::wave::readWaveHeader(std::string(MIRELVA_BIN_DIR) + "/onpen/1.wav");
    ASSERT_TRUE(fragment);
    std::u16string analysed = analyse("＜音片1＞");
    ASSERT_EQ(Sabrel3_prepareW(m_h, 2, w(analysed), int32_t(analysed.size() * 2), 0), SABREL3_OK);
    EXPECT_NEAR(double(generateAll().size()), double(fragment->frameCount), 8 * kRate / 1000);

    // With text commands off the tag is text.
    Sabrel3_setMode(m_h, SABREL3_MODE_TEXT_COMMANDS, 0);
    auto nodes = nodesOf(phones(analyse("＜定型音25＞")).get());
    EXPECT_TRUE(
        std::none_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.code == 54; }));
}

TEST_F(EngineTest, ControlCommandsBecomeNodes) {
    auto nodes = nodesOf(phones(analyse("＜高さ５＞こんにちは＜速さ９＞さようなら")).get());
    auto find = [&](int code) {
        return std::find_if(nodes.begin(), nodes.end(),
                            [code](const Node& n) { return n.code == code; });
    };
    ASSERT_NE(find(57), nodes.end());
    EXPECT_EQ(find(57)->ms, 5);
    ASSERT_NE(find(58), nodes.end());
    EXPECT_EQ(find(58)->ms, 9);
    EXPECT_LT(find(57), find(58));
}

// A "＠NN" mark before a pause sets its length in the phone list, on the 8 ms grid, and the
// contour of the first node stays as long as the list.
TEST_F(EngineTest, PauseMarksSetThePauseLengths) {
    const std::u16string analysed = analyse("今日は晴れです、明日は雨です。また来ます");
    auto withMarks = [&](const char16_t* comma, const char16_t* period) {
        std::u16string marked;
        for (char16_t c : analysed) {
            if (c == u'，')
                marked += comma;
            if (c == u'．')
                marked += period;
            marked += c;
        }
        return marked;
    };
    const struct {
        const char16_t* comma;
        const char16_t* period;
        int pauseMs, sentenceEndMs;
    } cases[] = {{u"＠０２", u"＠９９", 16, 984}, {u"＠５０", u"＠０２", 496, 16}};
    for (const auto& c : cases) {
        OwnedPhoneList list = phones(withMarks(c.comma, c.period));
        int pause = -1, end = -1;
        double totalMs = 0;
        for (const Node& n : nodesOf(list.get())) {
            if (n.code == 48)
                pause = int(n.ms);
            if (n.code == 49)
                end = int(n.ms);
            totalMs += n.ms;
        }
        EXPECT_EQ(pause, c.pauseMs);
        EXPECT_EQ(end, c.sentenceEndMs);
        EXPECT_NEAR(list->pitchBytes / 2 * 8.0, totalMs, 8.0);
    }
}

TEST_F(EngineTest, UserWordsChangeTheReading) {
    auto reading = [&](const std::string& text) {
        std::string out;
        for (const auto& n : nodesOf(phones(analyse(text)).get())) {
            out += mirelva::phonelist::phoneCodeName(n.code);
        }
        return out;
    };
    const std::string before = reading("魔法少女です。");
    EXPECT_NE(before.find("mAhO-"), std::string::npos) << before;
    Sabrel3UserWordW word{w(u"魔法少女"), w(u"マギカ"), 1, nullptr};
    ASSERT_EQ(Sabrel3_addUserWordW(m_h, 1, w(m_user), &word), SABREL3_OK);
    const std::string after = reading("魔法少女です。");
    EXPECT_NE(after.find("mAgIkA"), std::string::npos) << after;

    Sabrel3UserWordW* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(Sabrel3_listUserWordsW(m_h, 1, w(m_user), nullptr, &list, &count), SABREL3_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(list->reading)), u"マギカ");
    Sabrel3_freeUserWordList(list);

    Sabrel3UserWordW bad{w(u"魔法"), w(u"まほう"), 4, nullptr};
    EXPECT_EQ(Sabrel3_addUserWordW(m_h, 1, w(m_user), &bad), SABREL3_E_USER_WORD);
    ASSERT_EQ(Sabrel3_deleteUserWordW(m_h, 1, w(m_user), &word), SABREL3_OK);
    EXPECT_EQ(reading("魔法少女です。"), before);
    EXPECT_EQ(Sabrel3_deleteUserWordW(m_h, 1, w(m_user), &word), SABREL3_E_NOT_FOUND);
}

TEST_F(EngineTest, BadInputGivesStatusesNotCrashes) {
    TestFolder dir;
    EXPECT_EQ(load(SABREL3_DIC_WAVE, dir.file("missing.vsd")), SABREL3_E_DICTIONARY);
    EXPECT_EQ(load(SABREL3_DIC_WAVE, dir.write("damaged.vsd", "SB3D garbage")),
              SABREL3_E_DICTIONARY);
    // A descriptor whose voice file is not there.
    auto vsd = mirelva::platform::readWholeFile(kDic + "mirelva22f_20140114b.vsd");
    ASSERT_TRUE(vsd);
    std::string noVoice = vsd->substr(0, 128) + "voice=nowhere.htsvoice\n";
    EXPECT_EQ(load(SABREL3_DIC_WAVE, dir.write("novoice.vsd", noVoice)), SABREL3_E_DICTIONARY);
    EXPECT_EQ(load(SABREL3_DIC_WAVE, dir.write("garbage.htsvoice", std::string(5000, 'x'))),
              SABREL3_E_DICTIONARY);
    EXPECT_EQ(load(SABREL3_DIC_LANGUAGE, kDic + "mirelva22f_20140114b.vsd"), SABREL3_E_DICTIONARY);
    // The engine still works after refusing them.
    EXPECT_FALSE(say("はい。").empty());

    int16_t block[512];
    int32_t got = 0;
    EXPECT_EQ(Sabrel3_generate(m_h, block, 1024, &got, 0), SABREL3_E_STATE);
    EXPECT_EQ(Sabrel3_generate(nullptr, block, 1024, &got, 0), SABREL3_E_HANDLE);
    auto* bogus = reinterpret_cast<SABREL3_HANDLE>(&got);
    EXPECT_EQ(Sabrel3_stop(bogus), SABREL3_E_HANDLE);

    std::string nasty[] = {std::string("\x01\x02\t\n\r", 5) + "あ\x7f",
                           "＜＜＜発音：",
                           "＞＞＜",
                           "＜定型音999＞",
                           "＜音片0＞",
                           "＜高さ＞＜速さ１０＞",
                           "",
                           "。。。、、、",
                           "\xef\xbf\xbd\xed\xa0\x80"};
    for (const auto& text : nasty) {
        std::u16string t = utf8ToUtf16(text);
        uint16_t* out = nullptr;
        int32_t bytes = 0;
        int32_t s = Sabrel3_analyzeTextW(m_h, w(t), int32_t(t.size() * 2), &out, &bytes, 0);
        if (s != SABREL3_OK) {
            continue;
        }
        PhoneNode* list = nullptr;
        s = Sabrel3_makePhoneW(m_h, 2, out, bytes, &list, 0, 0);
        if (s == SABREL3_OK && list) {
            if (Sabrel3_prepareW(m_h, 3, list, int32_t(sizeof(PhoneNode)), 0) == SABREL3_OK) {
                generateAll();
            } else {
                Sabrel3_stop(m_h);
            }
        }
        Sabrel3_freePhoneList(list);
        Sabrel3_freeString(out);
    }
    // Garbage as an analysed string is refused.
    std::u16string junk = u"これは＠＠＠解析済みではない";
    PhoneNode* list = nullptr;
    EXPECT_NE(Sabrel3_makePhoneW(m_h, 2, w(junk), int32_t(junk.size() * 2), &list, 0, 0),
              SABREL3_OK);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Sabrel3_prepareW(m_h, 3, nullptr, 18, 0), SABREL3_E_ARGUMENT);

    // A list of controls only (a row state of speed controls, say) is an empty utterance.
    PhoneNode controls[2] = {};
    controls[0].phonemeCode = 58;
    controls[0].durationMs = 5;
    controls[0].next = &controls[1];
    controls[1].phonemeCode = 58;
    controls[1].durationMs = 5;
    if (Sabrel3_prepareW(m_h, 3, controls, int32_t(sizeof(PhoneNode)), 0) == SABREL3_OK) {
        EXPECT_EQ(Sabrel3_generate(m_h, block, sizeof block, &got, 0), SABREL3_OK);
        EXPECT_EQ(got, 0);
        Sabrel3_stop(m_h);
    }
}

// The vocoder runs at half the voice's rate for 22050 Hz output. Against the voice's own rate:
// the same phone list, the same length, the same pitch, and the same spectral envelope band by
// band (averaged over the speech, so the vocoder's random noise evens out). Refitting nothing
// would put the formants at half their frequencies; a wrong gain would move every band.
TEST_F(EngineTest, HalfRateVocoderSoundsLikeTheVoicesOwnRate) {
    const std::string text = "今日は少し寒いですね。明日は晴れるでしょう。";
    const OwnedPhoneList list = phones(analyse(text));
    const std::vector<int16_t> half = render(list.get());
    std::vector<Node> fullNodes;
    std::vector<int16_t> full;
    withEngineMadeWith("SABREL3_VOCODER_FULL_RATE", "1", [&] {
        fullNodes = nodesOf(phones(analyse(text)).get());
        full = render(list.get());
    });
    const auto nodes = nodesOf(list.get());
    ASSERT_EQ(fullNodes.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(fullNodes[i].code, nodes[i].code) << i;
        EXPECT_EQ(fullNodes[i].ms, nodes[i].ms) << i;
    }
    ASSERT_EQ(half.size(), full.size());

    constexpr int kBands = 10;  // 1 kHz each, up to 10 kHz
    double difference[kBands] = {};
    int frames = 0;
    for (size_t at = 0; at + 512 <= full.size(); at += 110) {
        if (rms(full, at * 1000.0 / kRate, (at + 512) * 1000.0 / kRate) < 300) {
            continue;
        }
        const auto a = mirelva::testsupport::envelopeDb(half, at, 30);
        const auto b = mirelva::testsupport::envelopeDb(full, at, 30);
        for (size_t k = 1; k * kRate / 512.0 < 10000; ++k) {
            difference[int(k * kRate / 512.0 / 1000)] += (a[k] - b[k]) / 23;  // ~23 bins a band
        }
        ++frames;
    }
    ASSERT_GT(frames, 100);
    for (int band = 0; band < kBands; ++band) {
        EXPECT_NEAR(difference[band] / frames, 0.0, 1.0) << band << "-" << band + 1 << " kHz";
    }
    // Pitch: pulses fall on a coarser grid at the lower rate, so single windows may differ by a
    // few cents; the typical window does not differ at all.
    std::vector<double> cents;
    for (double ms = 0; ms + 40 <= full.size() * 1000.0 / kRate; ms += 40) {
        double pa = 0, pb = 0;
        const double fa = mirelva::testsupport::pitchAt(half, kRate, ms, ms + 40, &pa);
        const double fb = mirelva::testsupport::pitchAt(full, kRate, ms, ms + 40, &pb);
        if (pa > 0.9 && pb > 0.9) {
            cents.push_back(std::fabs(1200 * std::log2(fa / fb)));
            EXPECT_LT(cents.back(), 50.0) << ms << " ms";
        }
    }
    ASSERT_GT(cents.size(), 20u);
    std::nth_element(cents.begin(), cents.begin() + long(cents.size() / 2), cents.end());
    EXPECT_LT(cents[cents.size() / 2], 3.0);
}

// A phone list has no word context: an engine that analysed the sentence renders it from the
// labels the text gave, whichever engine made the list; one that never saw the sentence, or a
// list whose phonemes differ, is labelled from the list alone.
TEST_F(EngineTest, AListOfAnAnalysedSentenceIsRenderedWithTheSentencesLabels) {
    const char* sentence = "明日の会議は、午後三時から第二会議室で始まります。";
    const OwnedPhoneList list = phones(analyse(sentence));
    const std::vector<int16_t> made = render(list.get());
    EXPECT_EQ(render(list.get()), made);  // the first render and a later one sound the same

    std::vector<int16_t> analysedOnly, neverSeen, afterOthers;
    withAnotherEngine([&] { neverSeen = render(list.get()); });
    withAnotherEngine([&] {
        analyse(sentence);
        analysedOnly = render(list.get());
        for (const char* other : {"今日は良い天気です。", "会議は午後から始まります。"}) {
            analyse(other);
        }
        afterOthers = render(list.get());
    });
    EXPECT_EQ(analysedOnly, made);
    EXPECT_EQ(afterOthers, made);
    ASSERT_EQ(neverSeen.size(), made.size());
    EXPECT_NE(neverSeen, made);

    // The first mora's vowel replaced: other phonemes, labelled from the list, still rendered.
    OwnedPhoneList other = phones(analyse(sentence));
    for (PhoneNode* n = other.get(); n; n = n->next) {
        if (n->phonemeCode >= 0 && n->phonemeCode <= 4) {
            n->phonemeCode = n->phonemeCode == 0 ? 1 : 0;
            break;
        }
    }
    const std::vector<int16_t> changed = render(other.get());
    EXPECT_EQ(changed.size(), made.size());
    EXPECT_NE(changed, made);
}

// A pitch edit of one mora changes the pitch there and leaves the spectral envelope of the rest
// of the sentence as it was: the edited list is rendered from the same labels as the first one.
TEST_F(EngineTest, APitchEditOfOneMoraChangesTheSpectrumOnlyNearIt) {
    OwnedPhoneList list =
        phones(analyse("駅前のパン屋で焼きたてのパンを買ってから会社へ行きます。"));
    const std::vector<int16_t> before = render(list.get());
    const auto nodes = nodesOf(list.get());
    const auto starts = startsOf(nodes);
    size_t mora = 0;
    for (size_t i = 0, vowels = 0; i < nodes.size(); ++i) {
        if (nodes[i].code >= 0 && nodes[i].code <= 4 && ++vowels == 12) {
            mora = i;
        }
    }
    ASSERT_GT(mora, 0u);
    const double from = starts[mora], to = starts[mora + 1];
    for (size_t k = 0; k < list->pitchBytes / 2; ++k) {
        if (k * 8.0 >= from && k * 8.0 < to && list->pitch[k] > 0) {
            list->pitch[k] = uint16_t(list->pitch[k] * 1.25);
        }
    }
    const std::vector<int16_t> after = render(list.get());
    ASSERT_EQ(after.size(), before.size());
    // The frames vocoded again reach from an unvoiced frame before the change to one after it,
    // where the vocoder's noise falls differently.
    constexpr double kNearMs = 250;
    int changedNear = 0;
    for (size_t at = 0; at + 512 <= before.size(); at += 110) {
        const double ms = (at + 256) * 1000.0 / kRate;
        if (rms(before, ms - 11, ms + 11) < 100) {
            continue;  // silence
        }
        // The envelopes (cepstrum liftered at 30) of the 23 ms frame, below 8 kHz.
        const double distance = mirelva::testsupport::envelopeDistanceDb(
            before, at, after, at, 30, size_t(8000.0 * 512 / kRate));
        const bool near = ms > from - kNearMs && ms < to + kNearMs;
        changedNear += near && distance > 0.5;
        EXPECT_TRUE(near || distance <= 0.5) << ms << " ms: " << distance << " dB";
    }
    EXPECT_GT(changedNear, 0);
}

// A pitch edit vocodes again only the frames around it and crossfades them in within unvoiced
// frames: far from the edit the samples are the earlier render's own, and near it the audio has
// the level and pitch that rendering the edited list afresh gives.
TEST_F(EngineTest, PitchEditIsJoinedIntoTheEarlierRender) {
    const char* sentence = "駅前のパン屋で焼きたてのパンを買ってから会社へ行きます。";
    auto list = phones(analyse(sentence));
    const std::vector<int16_t> before = render(list.get());
    const auto nodes = nodesOf(list.get());
    const auto starts = startsOf(nodes);
    std::vector<size_t> vowels;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].code >= 0 && nodes[i].code <= 4) {
            vowels.push_back(i);
        }
    }
    ASSERT_GT(vowels.size(), 10u);
    const size_t edited = vowels[vowels.size() / 2];
    const double from = starts[edited], to = starts[edited + 1];
    for (size_t k = 0; k < list->pitchBytes / 2; ++k) {
        if (k * 8.0 >= from && k * 8.0 < to) {
            list->pitch[k] = 280;
        }
    }
    const std::vector<int16_t> after = render(list.get());
    std::vector<int16_t> afresh;
    withEngineMadeWith("SABREL3_VOCODE_WHOLE_STRETCHES", "1", [&] {
        analyse(sentence);  // the labels of the sentence's text, as the first engine has them
        afresh = render(list.get());
    });
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(afresh.size(), before.size());

    const auto sampleAt = [](double ms) { return size_t(ms * kRate / 1000); };
    EXPECT_TRUE(
        std::equal(before.begin(), before.begin() + long(sampleAt(from - 250)), after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + long(sampleAt(to + 250)), before.end(),
                           after.begin() + long(sampleAt(to + 250))));
    EXPECT_NE(before, after);
    EXPECT_NEAR(pitchAt(after, from + 10, to - 10), 280, 9);
    for (double ms = from - 250; ms + 10 <= to + 250; ms += 10) {
        const double expected = rms(afresh, ms, ms + 10);
        if (expected > 300) {
            EXPECT_NEAR(20 * std::log10(rms(after, ms, ms + 10) / expected), 0, 3) << ms << " ms";
        }
    }
    for (double ms = from - 250; ms + 40 <= to + 250; ms += 20) {
        double pa = 0, pb = 0;
        const double fa = mirelva::testsupport::pitchAt(after, kRate, ms, ms + 40, &pa);
        const double fb = mirelva::testsupport::pitchAt(afresh, kRate, ms, ms + 40, &pb);
        if (pa > 0.9 && pb > 0.9) {
            // Where two lags correlate alike the estimator may take a multiple of the period.
            const double ratio = std::max(fa, fb) / std::min(fa, fb);
            EXPECT_LT(std::fabs(1200 * std::log2(ratio / std::round(ratio))), 50.0)
                << ms << " ms: " << fa << " Hz, " << fb << " Hz";
        }
    }
}
