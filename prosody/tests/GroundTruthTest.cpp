// The prosody library against recordings whose prosody is known: the engine speaks sentences
// with changed speed and pitch, after 300 ms of silence and with noise at 20 dB SNR, and the
// extracted labels and pitch are compared with what was rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/TestFolder.h"
#include "prosody/LabelNames.h"
#include "prosody/include/kesta1.h"
#include "prosody/testing/Speaker.h"

namespace mirelva::prosody {
namespace {

using testing::Recording;
using testing::Speaker;

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

struct Extracted {
    std::vector<double> labelStartsMs;  // after the leading "Q" the library adds
    std::vector<uint16_t> pitch;
    double totalMs = 0;
};

Extracted extract(const Recording& recording, const std::string& dictionary,
                  const std::string& analysed, const std::string& path, int32_t* status) {
    Extracted out;
    EXPECT_TRUE(testing::writeMonoWave(path, recording.samples, recording.rate));
    PhoneNode* list = nullptr;
    *status = KESTA_getDpA(dictionary.c_str(), analysed.c_str(), path.c_str(), nullptr, 0, 0, 1.0,
                           1.0, 1.0, &list);
    if (*status != 0)
        return out;
    double t = 0;
    bool first = true;
    for (const PhoneNode* n = list; n; n = n->next) {
        const uint16_t* pitch = n->pitch;
        const uint32_t bytes = n->pitchBytes;
        if (pitch)
            out.pitch.assign(pitch, pitch + bytes / 2);
        // The leading "Q" covers the recording before the speech section.
        if (!(first && n->phonemeCode == 40))
            out.labelStartsMs.push_back(t);
        first = false;
        t += n->durationMs;
    }
    out.totalMs = t;
    KESTA_freeDp(list);
    return out;
}

struct Case {
    const char16_t* sentence;
    double speed;
    double pitch;
    double grossRate = 0.05;  // the share of voiced frames off by more than 20 % at most
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << "speed " << c.speed << ", pitch x" << c.pitch;
}

class GroundTruthTest : public ::testing::TestWithParam<Case> {};

TEST_P(GroundTruthTest, LabelsAndPitchFollowTheRecording) {
    const Case c = GetParam();
    testsupport::TestFolder folder;
    Speaker speaker(MIRELVA_BIN_DIR "/dic/");
    const std::string analysed = speaker.analyse(c.sentence);
    ASSERT_FALSE(analysed.empty());
    const Recording truth = speaker.render(analysed, c.speed, c.pitch, 300, 20.0, 7);
    ASSERT_FALSE(truth.samples.empty());

    int32_t status = -1;
    const Extracted got =
        extract(truth, speaker.waveDictionary(), analysed, folder.file("speech.wav"), &status);
    ASSERT_EQ(status, 0);

    // Boundaries: every label start after the first against the rendered one.
    ASSERT_GE(got.labelStartsMs.size(), truth.labelStartsMs.size());
    std::vector<double> boundaryErrors;
    for (std::size_t d = 1; d < truth.labelStartsMs.size(); ++d)
        boundaryErrors.push_back(std::fabs(got.labelStartsMs[d] - truth.labelStartsMs[d]));
    if (std::getenv("MIRELVA_SHOW_LABELS")) {
        for (std::size_t d = 0; d < got.labelStartsMs.size(); ++d) {
            std::printf("%2zu %-3s truth %7.1f got %7.1f\n", d,
                        d < truth.labelStartsMs.size() ? "" : "+",
                        d < truth.labelStartsMs.size() ? truth.labelStartsMs[d] : 0.0,
                        got.labelStartsMs[d]);
        }
    }
    const double median = percentile(boundaryErrors, 0.5);
    const double p90 = percentile(boundaryErrors, 0.9);

    // Pitch on the frames voiced in the rendition.
    int voiced = 0;
    int gross = 0;
    double cents = 0;
    for (std::size_t i = 0; i < got.pitch.size(); ++i) {
        const double known = truth.pitchAt(double(i) * 8.0);
        if (known <= 0)
            continue;
        ++voiced;
        const double ratio = got.pitch[i] / known;
        if (ratio < 0.8 || ratio > 1.2) {
            ++gross;
            continue;
        }
        cents += std::fabs(1200.0 * std::log2(ratio));
    }
    ASSERT_GT(voiced, 20);
    const double grossRate = double(gross) / voiced;
    const double meanCents = cents / std::max(1, voiced - gross);
    std::printf(
        "speed %.2f pitch x%.2f: %zu boundaries, median %.1f ms, p90 %.1f ms; %d voiced "
        "frames, gross %.1f %%, mean %.1f cents\n",
        c.speed, c.pitch, boundaryErrors.size(), median, p90, voiced, 100 * grossRate, meanCents);
    EXPECT_LE(median, 20.0);
    EXPECT_LE(p90, 150.0);
    EXPECT_LE(grossRate, c.grossRate);
    // The 200 ms moving average of the smoothing flattens fast pitch movements.
    EXPECT_LE(meanCents, 150.0);
}

const char16_t kShort[] = u"今日は良い天気ですね。";
const char16_t kLong[] = u"明日の会議は午後三時から始まります。";

INSTANTIATE_TEST_SUITE_P(Renditions, GroundTruthTest,
                         // The short sentence falls fast at 1.25 times the speed, and the
                         // 200 ms smoothing follows the fall late for about 60 ms.
                         ::testing::Values(Case{kShort, 0.8, 0.8}, Case{kShort, 1.25, 1.3, 0.1},
                                           Case{kLong, 0.8, 1.3}, Case{kLong, 1.25, 0.8}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.sentence == kShort ? "Short" : "Long") +
                                    "Speed" + std::to_string(int(info.param.speed * 100)) +
                                    "Pitch" + std::to_string(int(info.param.pitch * 100 + 0.5));
                         });

}  // namespace
}  // namespace mirelva::prosody
