/*
 * Tests HtsVoice with one voice file and open_jtalk label fixtures: predicted durations and pitch,
 * rendered length and loudness, forced durations and pitch, render options, refusal of bad input,
 * and survival of input that would end the process. The voice is opened once for the suite. Each
 * test starts from the model's own prosody for the kyou_wa_ii_tenki fixture, then copies it and
 * edits frames and f0Hz in step before rendering. Rendered lengths are checked as f0 frames times
 * the samples per frame. Tests that switch to the HTS post-filter switch back, as later tests
 * share the voice.
 */
#include "engine/voice/HtsVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numeric>

#include "engine/voice/tests/VoiceTestSupport.h"
#include "platform/testing/TestFolder.h"

namespace mirelva::engine {
namespace {

using voicetest::blockRms;
using voicetest::estimateF0;
using voicetest::loadLabels;
using voicetest::phonemeOf;
using voicetest::runInChild;

// Only the five plain lowercase one-letter vowels count; longer or uppercase phoneme names do not.
bool isVowel(const std::string& phoneme) {
    return phoneme.size() == 1 && std::string("aiueo").find(phoneme[0]) != std::string::npos;
}

class HtsVoiceTest : public ::testing::Test {
  protected:
    // The voice is released from its owning pointer into a raw static so all tests of the suite
    // share one opened voice, which is deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        std::string error;
        s_voice = HtsVoice::open(voicetest::voicePath(), &error).release();
        ASSERT_NE(s_voice, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete s_voice;
        s_voice = nullptr;
    }
    void SetUp() override {
        // Checked again per test, since a failed open leaves s_voice null and the tests would
        // otherwise dereference it.
        ASSERT_NE(s_voice, nullptr);
        m_fixture = loadLabels("kyou_wa_ii_tenki.lab");
        ASSERT_TRUE(m_fixture.ok);
        // m_model, the voice's own prediction for the fixture, is the baseline every test copies
        // and edits.
        ASSERT_TRUE(voice().predict(m_fixture.labels, &m_model)) << voice().lastError();
    }

    static HtsVoice& voice() { return *s_voice; }
    // Samples per frame: 5 ms at 48 kHz gives 240.
    static size_t period() { return static_cast<size_t>(voice().framePeriodSamples()); }

    std::vector<double> render(const VoiceProsody& prosody, const RenderOptions& options = {}) {
        std::vector<double> samples;
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(voice().render(m_fixture.labels, prosody, options, &samples))
            << voice().lastError();
        return samples;
    }
    // The first frame of label `index`.
    int firstFrame(size_t index) const {
        // Sums the model's frames of the labels before index, so index 0 gives 0; it reads
        // m_model, so it stays right for copies whose earlier labels are unchanged.
        return std::accumulate(m_model.frames.begin(), m_model.frames.begin() + index, 0);
    }

    static HtsVoice* s_voice;
    voicetest::LabelFixture m_fixture;
    VoiceProsody m_model;
};

HtsVoice* HtsVoiceTest::s_voice = nullptr;

TEST_F(HtsVoiceTest, VoiceFacts) {
    // The other tests' numbers rest on these facts: 5 ms frames, 5 states per label for the
    // short-label cases, and 48 kHz for the pitch windows.
    EXPECT_EQ(voice().sampleRate(), 48000);
    EXPECT_DOUBLE_EQ(voice().framePeriodMs(), 5.0);
    EXPECT_EQ(voice().statesPerLabel(), 5);
    EXPECT_DOUBLE_EQ(voice().ownAllPass(), 0.55);
}

TEST_F(HtsVoiceTest, EveryStyleOfTheVoiceWorks) {
    for (const char* style : {"angry", "happy", "neutral", "sad"}) {
        std::string error;
        // Each style file is loaded through Voice::load and must render exactly one frame period
        // of samples per f0 frame.
        auto other = Voice::load(
            std::string(MIRELVA_VOICE_DIR) + "/tohoku-f01-" + style + ".htsvoice", &error);
        ASSERT_NE(other, nullptr) << style << ": " << error;
        VoiceProsody prosody;
        ASSERT_TRUE(other->predict(m_fixture.labels, &prosody)) << style;
        std::vector<double> samples;
        ASSERT_TRUE(other->render(m_fixture.labels, prosody, RenderOptions(), &samples)) << style;
        EXPECT_EQ(samples.size(), prosody.f0Hz.size() * period()) << style;
    }
}

TEST_F(HtsVoiceTest, PredictMatchesOpenJTalk) {
    for (const char* name : {"kyou_wa_ii_tenki.lab", "ashita_no_asa.lab", "sumimasen.lab"}) {
        auto fixture = loadLabels(name);
        VoiceProsody prosody;
        ASSERT_TRUE(voice().predict(fixture.labels, &prosody)) << voice().lastError();
        // Durations must equal the frame counts stored with the fixture.
        EXPECT_EQ(prosody.frames, fixture.frames) << name;
        const size_t total = std::accumulate(fixture.frames.begin(), fixture.frames.end(), 0);
        ASSERT_EQ(prosody.f0Hz.size(), total) << name;
        // Silences unvoiced, vowels voiced at a female voice's pitch.
        size_t frame = 0;
        for (size_t i = 0; i < fixture.labels.size(); ++i) {
            const std::string phoneme = phonemeOf(fixture.labels[i]);
            // The f0 at the label's middle frame; for even lengths, integer halving picks the
            // later of the two middle frames.
            const double middle = prosody.f0Hz[frame + fixture.frames[i] / 2];
            if (phoneme == "sil" || phoneme == "pau") {
                EXPECT_EQ(middle, 0.0) << name << " " << i;
            } else if (isVowel(phoneme)) {
                EXPECT_GT(middle, 120.0) << name << " " << i;
                EXPECT_LT(middle, 500.0) << name << " " << i;
            }
            frame += fixture.frames[i];
        }
    }
}

TEST_F(HtsVoiceTest, PredictFramesMeasuresWhatPredictRefusesAsTooLong) {
    std::vector<int> frames;
    ASSERT_TRUE(voice().predictFrames(m_fixture.labels, &frames)) << voice().lastError();
    EXPECT_EQ(frames, m_model.frames);
    // The sentence over and over, longer than the voice takes.
    std::vector<std::string> labels;
    std::vector<int> expected;
    // Repeats the sentence until its model frames exceed maxFrames, so predict must refuse it
    // while predictFrames still returns every duration.
    while (std::accumulate(expected.begin(), expected.end(), 0) <= voice().maxFrames()) {
        labels.insert(labels.end(), m_fixture.labels.begin(), m_fixture.labels.end());
        expected.insert(expected.end(), m_model.frames.begin(), m_model.frames.end());
    }
    VoiceProsody prosody;
    EXPECT_FALSE(voice().predict(labels, &prosody));
    ASSERT_TRUE(voice().predictFrames(labels, &frames)) << voice().lastError();
    EXPECT_EQ(frames, expected);
}

TEST_F(HtsVoiceTest, RenderWithTheModelsProsodyIsSpeech) {
    const std::vector<double> samples = render(m_model);
    const size_t total = m_model.f0Hz.size();
    ASSERT_EQ(samples.size(), total * period());
    const std::vector<double> rms = blockRms(samples, period());
    // Quiet in the leading silence, loud in the vowels.
    const double lead = *std::max_element(rms.begin() + 10, rms.begin() + m_model.frames[0] - 10);
    EXPECT_LT(lead, 0.003);
    for (size_t i = 0; i < m_fixture.labels.size(); ++i) {
        if (isVowel(phonemeOf(m_fixture.labels[i]))) {
            EXPECT_GT(rms[firstFrame(i) + m_model.frames[i] / 2], 0.02) << i;
        }
    }
    for (double x : samples) {
        ASSERT_TRUE(std::isfinite(x) && x >= -1 && x <= 1);
    }
    // The engine is reused: the same call gives the same samples again.
    EXPECT_EQ(render(m_model), samples);
}

TEST_F(HtsVoiceTest, LengtheningOnePhonemeShiftsWhatFollows) {
    constexpr int kExtra = 20;                   // 100 ms
    const size_t labels[] = {2, 5, 10, 13, 18};  // o, k, e (vowels and consonants of the fixture)
    const std::vector<double> base = blockRms(render(m_model), period());
    for (size_t index : labels) {
        VoiceProsody longer = m_model;
        longer.frames[index] += kExtra;
        const int start = firstFrame(index);
        const int end = start + m_model.frames[index];
        // The 20 added f0 frames go right after the lengthened label and are unvoiced, so f0Hz
        // stays as long as the sum of frames.
        longer.f0Hz.insert(longer.f0Hz.begin() + end, kExtra, 0.0);
        const std::vector<double> samples = render(longer);
        ASSERT_EQ(samples.size(), base.size() * period() + kExtra * period()) << index;
        const std::vector<double> rms = blockRms(samples, period());
        // The best alignment of the log-energy after the phoneme is 100 ms later; before it,
        // nothing moves.
        auto mismatch = [&](int from, int to, int shift) {
            double sum = 0;
            for (int t = from; t < to; ++t) {
                // Mean absolute difference of log RMS per frame; the 1e-4 floor keeps silent
                // frames finite and stops their tiny values from dominating.
                sum += std::fabs(std::log(base[t] + 1e-4) - std::log(rms[t + shift] + 1e-4));
            }
            return sum / (to - from);
        };
        int bestShift = -1;
        double best = 1e9;
        for (int shift = 0; shift <= 2 * kExtra; ++shift) {
            // Compares from 3 frames after the changed label to 3 before the end, trying shifts of
            // 0 to 40 frames; only a best shift of exactly 20 passes.
            const double m = mismatch(end + 3, static_cast<int>(base.size()) - 3, shift);
            if (m < best) {
                best = m;
                bestShift = shift;
            }
        }
        EXPECT_EQ(bestShift, kExtra) << "label " << index;
        // Before the label, up to 3 frames short of it, the audio must match with no shift, with a
        // mean log difference under 0.05.
        EXPECT_LT(mismatch(3, start - 3, 0), 0.05) << "label " << index;
    }
}

TEST_F(HtsVoiceTest, ForcedPitchIsMeasured) {
    const int rate = voice().sampleRate();
    // Every voiced frame at 200 Hz.
    VoiceProsody flat = m_model;
    for (double& f0 : flat.f0Hz) {
        // Only voiced frames change, so the voicing pattern and timing stay the model's.
        f0 = f0 > 0 ? 200.0 : 0.0;
    }
    const std::vector<double> flatSamples = render(flat);
    std::vector<double> measured;
    // Steps of 4 frames (20 ms); the analysis covers frames t to t+8 and the voicing check t-4 to
    // t+12, leaving 4 voiced frames of margin on each side.
    for (size_t t = 4; t + 12 < flat.f0Hz.size(); t += 4) {
        // 40 ms windows inside voiced runs.
        if (std::all_of(flat.f0Hz.begin() + t - 4, flat.f0Hz.begin() + t + 12,
                        [](double f0) { return f0 > 0; })) {
            const double f0 = estimateF0(flatSamples, t * period(), 8 * period(), rate);
            if (f0 > 0) {
                measured.push_back(f0);
            }
        }
    }
    ASSERT_GT(measured.size(), 20u);
    std::sort(measured.begin(), measured.end());
    // The median must be within 6 Hz of 200, and at least nine in ten of the estimates within 6 Hz
    // as well.
    EXPECT_NEAR(measured[measured.size() / 2], 200.0, 6.0);
    const auto within = std::count_if(measured.begin(), measured.end(),
                                      [](double f0) { return std::fabs(f0 - 200) <= 6; });
    EXPECT_GE(within * 10, static_cast<long>(measured.size()) * 9);

    // One vowel at 300 Hz, lengthened to 150 ms so there is room to measure; its neighbours
    // keep the model's pitch.
    for (size_t index : {3u, 12u, 18u}) {
        // Labels 3, 12 and 18 must be vowels for the case to hold.
        ASSERT_TRUE(isVowel(phonemeOf(m_fixture.labels[index]))) << index;
        VoiceProsody high = m_model;
        const int start = firstFrame(index);
        // The label's own frames are replaced by 30 frames at 300 Hz, keeping f0Hz and frames in
        // step.
        high.f0Hz.erase(high.f0Hz.begin() + start, high.f0Hz.begin() + start + high.frames[index]);
        high.f0Hz.insert(high.f0Hz.begin() + start, 30, 300.0);
        high.frames[index] = 30;
        const std::vector<double> samples = render(high);
        // Measured over frames start+9 to start+17, well inside the 30-frame vowel.
        const double f0 = estimateF0(samples, (start + 9) * period(), 8 * period(), rate);
        EXPECT_NEAR(f0, 300.0, 9.0) << "label " << index;
        // Frames start-14 to start-6 lie before the vowel, so they must be unvoiced (0) or more
        // than 30 Hz off 300.
        const double before = estimateF0(samples, (start - 14) * period(), 8 * period(), rate);
        EXPECT_TRUE(before == 0 || std::fabs(before - 300) > 30) << "label " << index;
    }
}

TEST_F(HtsVoiceTest, VeryShortPhonemesKeepTheirPlaces) {
    struct Case {
        size_t label;
        int frames;
    };
    // Labels of 0-4 frames, below the 5 states of the voice.
    const Case cases[] = {{1, 1}, {2, 2}, {5, 1}, {8, 3}, {11, 4}, {13, 0}, {19, 1}};
    for (const Case& c : cases) {
        VoiceProsody shorter = m_model;
        const int start = firstFrame(c.label);
        const int removed = shorter.frames[c.label] - c.frames;
        shorter.frames[c.label] = c.frames;
        // The removed frames are taken from the label's start; firstFrame reads the unchanged
        // model, which is right because only this label changed.
        shorter.f0Hz.erase(shorter.f0Hz.begin() + start, shorter.f0Hz.begin() + start + removed);
        const std::vector<double> samples = render(shorter);
        EXPECT_EQ(samples.size(), shorter.f0Hz.size() * period()) << c.label;
    }
    // Every label at one or two frames.
    VoiceProsody tiny = m_model;
    tiny.f0Hz.clear();
    for (size_t i = 0; i < tiny.frames.size(); ++i) {
        // Labels alternate 1 and 2 frames, all voiced at 180 Hz, silences included.
        tiny.frames[i] = 1 + i % 2;
        tiny.f0Hz.insert(tiny.f0Hz.end(), tiny.frames[i], 180.0);
    }
    EXPECT_EQ(render(tiny).size(), tiny.f0Hz.size() * period());
}

TEST_F(HtsVoiceTest, OptionsScaleAndShape) {
    RenderOptions plain;
    // Post-filter off, so volume is compared on unemphasised audio.
    plain.postFilter = 0;
    const std::vector<double> reference = render(m_model, plain);
    RenderOptions half = plain;
    half.volume = 0.5;
    const std::vector<double> quieter = render(m_model, half);
    ASSERT_EQ(quieter.size(), reference.size());
    for (size_t i = 0; i < reference.size(); i += 97) {
        // Every 97th sample must be exactly half, to 1e-12, so volume acts as a plain gain.
        ASSERT_NEAR(quieter[i], reference[i] * 0.5, 1e-12);
    }
    // Our post-filter against the HTS engine's own.
    for (double beta : {0.2, 0.4}) {
        RenderOptions options;
        options.postFilter = beta;
        const std::vector<double> ours = render(m_model, options);
        // Switched to the HTS engine's post-filter for one render and back at once, as the voice
        // is shared.
        voice().setOwnPostFilter(false);
        const std::vector<double> theirs = render(m_model, options);
        voice().setOwnPostFilter(true);
        ASSERT_EQ(ours.size(), theirs.size());
        double error = 0;
        double energy = 0;
        double change = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            error += (ours[i] - theirs[i]) * (ours[i] - theirs[i]);
            energy += theirs[i] * theirs[i];
            change += (reference[i] - theirs[i]) * (reference[i] - theirs[i]);
        }
        // Ours must be within 1 % RMS of the HTS filter's output, while the HTS output must differ
        // from the unfiltered one by more than 5 %.
        EXPECT_LT(std::sqrt(error / energy), 0.01) << beta;
        EXPECT_GT(std::sqrt(change / energy), 0.05) << beta;  // the filter does something
    }
    // A different all-pass constant changes the sound but not the length.
    RenderOptions warped = plain;
    // Same prosody with another all-pass constant: the length is unchanged but the samples differ.
    warped.allPass = 0.42;
    const std::vector<double> other = render(m_model, warped);
    ASSERT_EQ(other.size(), reference.size());
    EXPECT_NE(other, reference);
}

TEST_F(HtsVoiceTest, BadInputIsRefused) {
    std::vector<double> samples;
    VoiceProsody prosody;
    const RenderOptions options;
    // Empty label lists are refused by both calls.
    EXPECT_FALSE(voice().predict({}, &prosody));
    EXPECT_FALSE(voice().render({}, {}, options, &samples));

    VoiceProsody wrong = m_model;
    // Each case below breaks one rule: a frame count per label, the f0 length, NaN or negative f0,
    // negative or all-zero durations, a total over maxFrames, negative volume, and a NaN
    // post-filter strength.
    wrong.frames.pop_back();
    EXPECT_FALSE(voice().render(m_fixture.labels, wrong, options, &samples));
    wrong = m_model;
    wrong.f0Hz.pop_back();
    EXPECT_FALSE(voice().render(m_fixture.labels, wrong, options, &samples));
    wrong = m_model;
    wrong.f0Hz[40] = std::nan("");
    EXPECT_FALSE(voice().render(m_fixture.labels, wrong, options, &samples));
    wrong = m_model;
    wrong.f0Hz[40] = -100;
    EXPECT_FALSE(voice().render(m_fixture.labels, wrong, options, &samples));
    wrong = m_model;
    wrong.frames[3] = -1;
    EXPECT_FALSE(voice().render(m_fixture.labels, wrong, options, &samples));
    wrong = m_model;
    std::fill(wrong.frames.begin(), wrong.frames.end(), 0);
    wrong.f0Hz.clear();
    EXPECT_FALSE(voice().render(m_fixture.labels, wrong, options, &samples));
    wrong = m_model;
    wrong.frames[0] = voice().maxFrames();
    wrong.f0Hz.resize(wrong.f0Hz.size() + voice().maxFrames(), 0.0);
    EXPECT_FALSE(voice().render(m_fixture.labels, wrong, options, &samples));
    RenderOptions badOptions;
    badOptions.volume = -1;
    EXPECT_FALSE(voice().render(m_fixture.labels, m_model, badOptions, &samples));
    badOptions = RenderOptions();
    badOptions.postFilter = std::nan("");
    EXPECT_FALSE(voice().render(m_fixture.labels, m_model, badOptions, &samples));
    // A refusal leaves a message in lastError, and the next successful render clears it.
    EXPECT_FALSE(voice().lastError().empty());

    // Still usable afterwards.
    EXPECT_TRUE(voice().render(m_fixture.labels, m_model, options, &samples));
    EXPECT_TRUE(voice().lastError().empty());
}

// Labels the HTS engine crashes on, and inputs that reach its exit() paths when unchecked: the
// process must survive them all. Each runs in a child process.
TEST_F(HtsVoiceTest, NothingEndsTheProcess) {
    // Empty, non-label words, a number, an empty label, a truncated feature part after a good
    // label, and a 5000-character label.
    const std::vector<std::vector<std::string>> labelSets = {
        {},
        {"hello", "world"},
        {"123"},
        {""},
        {m_fixture.labels[0], "abc/A:"},
        {std::string(5000, 'x')},
    };
    for (const auto& labels : labelSets) {
        // Each call must come back from runInChild as voicetest::kReturnedFalse, not as an ended
        // child.
        EXPECT_EQ(runInChild([&] {
                      VoiceProsody p;
                      return voice().predict(labels, &p);
                  }),
                  voicetest::kReturnedFalse);
        EXPECT_EQ(runInChild([&] {
                      VoiceProsody p;
                      // Prosody of 10 frames at 200 Hz per label is consistent with the labels, so
                      // only the labels themselves are at fault.
                      p.frames.assign(labels.size(), 10);
                      p.f0Hz.assign(labels.size() * 10, 200.0);
                      std::vector<double> s;
                      return voice().render(labels, p, RenderOptions(), &s);
                  }),
                  voicetest::kReturnedFalse);
    }

    mirelva::testsupport::TestFolder folder;
    ASSERT_TRUE(folder.valid());
    std::ifstream in(voicetest::voicePath(), std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // Files of repeated bytes, an empty file, half a voice, a voice short of its last 100 bytes, a
    // directory and a missing path.
    const std::string voices[] = {
        folder.write("garbage.htsvoice", std::string(100000, '\x5a')),
        folder.write("empty.htsvoice", ""),
        folder.write("cut.htsvoice", contents.substr(0, contents.size() / 2)),
        folder.write("nearly.htsvoice", contents.substr(0, contents.size() - 100)),
        folder.path(),
        folder.file("missing.htsvoice"),
    };
    for (const std::string& path : voices) {
        EXPECT_EQ(runInChild([&] {
                      std::string error;
                      auto loaded = Voice::load(path, &error);
                      // True if anything loaded or a failure left no message, so kReturnedFalse
                      // needs a failed load that reports an error.
                      return loaded != nullptr || error.empty();
                  }),
                  voicetest::kReturnedFalse)
            << path;
    }
}

}  // namespace
}  // namespace mirelva::engine
