/*
 * Tests the pitch extractors, lag tracking, octave correction, variant selection, 8 ms resampling
 * and psmooth, using synthetic vowels and small hand-built tables. The signals come from voiced,
 * which builds a glottal-pulse vowel that follows an f0 function. vowel then frames it in 0.2 s of
 * silence and scales it to 16-bit samples. Every extractor test uses the same order: setInput,
 * then extract with a search range and a threshold, then getResult. The frame count is checked
 * against ⌊samples ÷ (rate × 12.8 ms)⌋ each time.
 */
#include "prosody/PitchExtractor.h"
#include "prosody/PitchSmooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace mirelva::prosody;

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;
// With these durations vowel yields 4410 + 22050 + 4410 = 30870 samples, which is 109 frames of
// 12.8 ms.
constexpr double kLeadSeconds = 0.2;
constexpr double kVoicedSeconds = 1.0;

// A voiced vowel of the given length, peak 1: a Rosenberg glottal pulse following f0(t),
// differentiated for lip radiation and passed through three formant resonators (an /a/-like
// 700, 1220, 2600 Hz).
std::vector<double> voiced(const std::function<double(double)>& f0, double seconds) {
    // The sample count is truncated: 1.0 s gives 22050 samples and 0.5 s gives 11025.
    std::vector<double> x(std::size_t(seconds * kRate), 0.0);
    double phase = 0;
    double previous = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Integrating f0 sample by sample keeps the phase continuous while f0 changes, so the
        // glide has no period jumps; the floor wraps the phase back into [0, 1).
        phase += f0(double(i) / kRate) / kRate;
        phase -= std::floor(phase);
        double g = 0;
        // Open phase: a raised cosine rises from 0 to 1 over the first 40 % of each period.
        if (phase < 0.4)
            g = 0.5 - 0.5 * std::cos(kPi * phase / 0.4);
        else if (phase < 0.56)
            g = std::cos(kPi * (phase - 0.4) / 0.32);
        // The first difference of the pulse models lip radiation; previous starts at 0, so the
        // first sample is g itself.
        x[i] = g - previous;
        previous = g;
    }
    for (const auto& [freq, bandwidth] :
         {std::pair{700.0, 80.0}, {1220.0, 90.0}, {2600.0, 120.0}}) {
        // Two-pole resonator: the pole radius r = e^(−π·B/fs) sets the bandwidth and a1 =
        // 2r·cos(2πF/fs) sets the centre. For 700 Hz and 80 Hz, r ≈ 0.9887.
        const double r = std::exp(-kPi * bandwidth / kRate);
        const double a1 = 2 * r * std::cos(2 * kPi * freq / kRate);
        double y1 = 0, y2 = 0;
        for (double& v : x) {
            // Computes y[n] = x[n] + a1·y[n−1] − r²·y[n−2] in place; each resonator starts from
            // zero state and runs over the whole output of the previous one.
            const double y = v + a1 * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
    // Normalising to a peak of 1 lets each caller set the absolute level through the gain passed
    // to append.
    double peak = 0;
    for (const double v : x)
        peak = std::max(peak, std::abs(v));
    for (double& v : x)
        v /= peak;
    return x;
}

// Rounds each scaled sample to the nearest integer and appends it; at a gain of 12000, a peak-1
// signal stays well inside the int16 range.
void append(std::vector<int16_t>& out, const std::vector<double>& x, double gain) {
    for (const double v : x)
        out.push_back(int16_t(std::lround(v * gain)));
}

// The vowel framed by 0.2 s of digital silence on each side, peak 12000.
std::vector<int16_t> vowel(const std::function<double(double)>& f0) {
    // The leading silence is the vector's initial size; the trailing silence is added by the
    // resize after the vowel.
    std::vector<int16_t> out(std::size_t(kLeadSeconds * kRate), 0);
    append(out, voiced(f0, kVoicedSeconds), 12000);
    out.resize(out.size() + std::size_t(kLeadSeconds * kRate), 0);
    return out;
}

// The order matters, because trackingName indexes its names array by the enum value.
enum class Variant { Base, Cepstrum, ShortWindow };

// Base is also the result for any value not listed.
std::unique_ptr<PitchExtractor> makeExtractor(Variant variant) {
    switch (variant) {
        case Variant::Cepstrum:
            return std::make_unique<CepstrumPitchExtractor>();
        case Variant::ShortWindow:
            return std::make_unique<ShortWindowPitchExtractor>();
        default:
            return std::make_unique<PitchExtractor>();
    }
}

struct Contour {
    const char* name;
    std::function<double(double)> f0;  // Hz at seconds into the voiced part
    // Only glide contours get the bias check in FollowsKnownContour.
    bool glide = false;
};

// Indexed by TrackingCase::contour; index 3 is the only glide.
const Contour kContours[] = {
    {"Steady120", [](double) { return 120.0; }},
    {"Steady220", [](double) { return 220.0; }},
    {"Steady300", [](double) { return 300.0; }},
    {"Glide150To300", [](double t) { return 150.0 + 150.0 * t / kVoicedSeconds; }, true},
};

// low and high are the search range in Hz, threshold is the voicing threshold passed to extract,
// and contour indexes kContours.
struct TrackingCase {
    Variant variant;
    int low, high, threshold;
    std::size_t contour;
};

// Produces names such as "Cepstrum_50to800_Glide150To300".
std::string trackingName(const testing::TestParamInfo<TrackingCase>& info) {
    const char* names[] = {"Base", "Cepstrum", "ShortWindow"};
    return std::string(names[int(info.param.variant)]) + "_" + std::to_string(info.param.low) +
           "to" + std::to_string(info.param.high) + "_" + kContours[info.param.contour].name;
}

class PitchTracking : public testing::TestWithParam<TrackingCase> {};

}  // namespace

// Frames whose analysis lies inside the vowel are tracked within a few percent, with hardly any
// octave jumps or dropouts; frames deep in the silence around it are unvoiced.
TEST_P(PitchTracking, FollowsKnownContour) {
    const TrackingCase& c = GetParam();
    const Contour& contour = kContours[c.contour];
    const std::vector<int16_t> signal = vowel(contour.f0);
    auto extractor = makeExtractor(c.variant);
    extractor->setInput(signal.data(), signal.size(), kRate);
    ASSERT_TRUE(extractor->extract(c.low, c.high, c.threshold));
    std::vector<int32_t> pitch;
    int frames = 0, maxPitch = 0, minPitch = 0;
    ASSERT_TRUE(extractor->getResult(&pitch, &frames, &maxPitch, &minPitch));
    ASSERT_EQ(std::size_t(frames), pitch.size());
    // For the 30870-sample vowel: 30870·10000 ÷ (22050·128) = 109.4, truncated to 109 frames.
    ASSERT_EQ(frames, int(signal.size() * 10000 / (kRate * 128)));

    // Frame k is analysed from sample ⌊(k − 2)·hop⌋ over 5 hops (ShortWindow: 2 hops); the contour
    // is compared at the centre of that window.
    const double centre = c.variant == Variant::ShortWindow ? -1.0 : 0.5;
    std::vector<double> errors;
    double bias = 0;
    int gross = 0;
    for (int k = 0; k < frames; ++k) {
        // Start time of frame k; 0.0128 s is the hop.
        const double t = k * 0.0128;
        // Frames starting before 0.05 s or after 1.35 s lie deep in the 0.2 s silences of the 1.4
        // s signal and must be 0.
        if (t < kLeadSeconds - 0.15 || t > 2 * kLeadSeconds + kVoicedSeconds - 0.05) {
            EXPECT_EQ(pitch[std::size_t(k)], 0) << "silent frame " << k;
        }
        // Only frames starting between 0.28 s and 1.12 s are scored, 80 ms clear of each vowel
        // edge. For the 109-frame signal these are frames 22 to 87, 66 in all.
        if (t < kLeadSeconds + 0.08 || t > kLeadSeconds + kVoicedSeconds - 0.08)
            continue;
        // The contour is evaluated at the window centre, converted to time within the voiced part.
        const double expected = contour.f0((k + centre) * 0.0128 - kLeadSeconds);
        const double error = (pitch[std::size_t(k)] - expected) / expected;
        errors.push_back(std::abs(error));
        // An error above 20 % counts as gross (a 0 gives −100 %, an octave jump ±50 % or +100 %)
        // and is kept out of the bias.
        if (std::abs(error) > 0.2)
            ++gross;
        else
            bias += error;
    }
    ASSERT_GT(errors.size(), 50u);
    // The partial sort puts the median error at the middle index without sorting the rest.
    std::nth_element(errors.begin(), errors.begin() + long(errors.size() / 2), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 0.03);
    // With 66 scored frames the limit is 66 ÷ 20 = 3, so at most two gross frames pass.
    EXPECT_LT(gross, int(errors.size()) / 20) << gross << " of " << errors.size();
    // On the glide the values follow the window centres: being two frames late would show as a
    // bias of about 1.7 %. (Steady contours carry the lag quantization instead.)
    bias /= double(errors.size() - std::size_t(gross));
    if (contour.glide) {
        EXPECT_LT(std::abs(bias), 0.006) << bias;
    }
    // At least one frame must be voiced, so the minimum must be positive.
    EXPECT_GT(minPitch, 0);
    EXPECT_LE(minPitch, maxPitch);
}

// Each variant runs all four contours; only the Base steady cases use threshold 10, and
// ShortWindow always searches up to 1200 Hz.
INSTANTIATE_TEST_SUITE_P(Variants, PitchTracking,
                         testing::ValuesIn(std::vector<TrackingCase>{
                             {Variant::Base, 50, 600, 10, 0},
                             {Variant::Base, 50, 600, 10, 1},
                             {Variant::Base, 50, 600, 10, 2},
                             {Variant::Base, 50, 600, 2, 3},
                             {Variant::Cepstrum, 20, 600, 2, 0},
                             {Variant::Cepstrum, 50, 800, 2, 1},
                             {Variant::Cepstrum, 50, 800, 2, 2},
                             {Variant::Cepstrum, 50, 800, 2, 3},
                             {Variant::ShortWindow, 50, 1200, 2, 0},
                             {Variant::ShortWindow, 50, 1200, 2, 1},
                             {Variant::ShortWindow, 50, 1200, 2, 2},
                             {Variant::ShortWindow, 50, 1200, 2, 3},
                         }),
                         trackingName);

// Inputs too short for a window, silence and full-scale noise at several rates: every variant
// either succeeds with ⌊count ÷ 12.8 ms⌋ frames whose values lie in the search range (or are 0),
// or fails cleanly; silence gives no pitch.
TEST(PitchExtractor, HostileInputsStayInBounds) {
    // The fixed seed makes the noise the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> fullScale(-32768, 32767);
    for (const int rate : {8000, 11025, 22050, 48000}) {
        // At 22050 Hz, 282 samples give 2820000 ÷ 2822400 = 0 frames and 283 give 1, so this pair
        // straddles the first frame; 0 and 1 test empty and tiny inputs.
        for (const std::size_t count : {0u, 1u, 100u, 282u, 283u, 1000u, 3000u, 30000u}) {
            std::vector<int16_t> silence(count, 0);
            std::vector<int16_t> noise(count);
            for (int16_t& v : noise)
                v = int16_t(fullScale(random));
            for (const Variant variant : {Variant::Base, Variant::Cepstrum, Variant::ShortWindow}) {
                for (const auto* input : {&silence, &noise}) {
                    SCOPED_TRACE(testing::Message()
                                 << "rate " << rate << " count " << count << " variant "
                                 << int(variant) << (input == &noise ? " noise" : " silence"));
                    auto extractor = makeExtractor(variant);
                    extractor->setInput(input->data(), input->size(), rate);
                    // ShortWindow searches up to 1200 Hz, as in the other tests.
                    const int low = 50, high = variant == Variant::ShortWindow ? 1200 : 600;
                    ASSERT_TRUE(extractor->extract(low, high, 2));
                    std::vector<int32_t> pitch;
                    // frames starts at −1 so that a getResult which leaves it untouched fails the
                    // count check.
                    int frames = -1, maxPitch = 0, minPitch = 0;
                    ASSERT_TRUE(extractor->getResult(&pitch, &frames, &maxPitch, &minPitch));
                    EXPECT_EQ(std::size_t(frames), count * 10000 / (std::size_t(rate) * 128));
                    ASSERT_EQ(pitch.size(), std::size_t(frames));
                    for (const int32_t value : pitch) {
                        if (input == &silence) {
                            EXPECT_EQ(value, 0);
                        } else if (value != 0) {
                            EXPECT_TRUE(value >= low && value <= high) << value;
                        }
                    }
                    if (input == &silence) {
                        EXPECT_EQ(minPitch, 0);
                        // These are the values the extractor reports for all-zero input.
                        EXPECT_EQ(maxPitch, 400);
                    }
                }
            }
        }
    }
}

TEST(PitchExtractor, RefusesWhatItCannotAnalyse) {
    // A constant nonzero signal, long enough for every variant, so only the rate and range decide
    // whether extract refuses.
    const std::vector<int16_t> signal(30000, 100);
    struct Case {
        const char* what;
        int rate, low, high;
    };
    const Case cases[] = {
        {"prediction order of 64", 62000, 50, 600},
        {"no sample rate", 0, 50, 600},
        {"no lower bound", 22050, 0, 600},
        {"inverted range", 22050, 600, 50},
        {"lower bound at half the rate", 8000, 4000, 4000},
        {"window too short to track", 700, 50, 300},
        {"no lag below the window", 22050, 10, 20},
    };
    for (const Case& c : cases) {
        for (const Variant variant : {Variant::Base, Variant::Cepstrum, Variant::ShortWindow}) {
            SCOPED_TRACE(testing::Message() << c.what << " variant " << int(variant));
            auto extractor = makeExtractor(variant);
            extractor->setInput(signal.data(), signal.size(), c.rate);
            std::vector<int32_t> pitch;
            // No result exists before a successful extract; null output pointers are passed here
            // for the counts.
            EXPECT_FALSE(extractor->getResult(&pitch, nullptr, nullptr, nullptr));
            if (std::string(c.what) == "no lag below the window" && variant != Variant::ShortWindow)
                continue;  // the 64 ms window holds lags down to 20 Hz
            EXPECT_FALSE(extractor->extract(c.low, c.high, 2));
            // A refused extract must leave no result behind either.
            EXPECT_FALSE(extractor->getResult(&pitch, nullptr, nullptr, nullptr));
        }
    }
    // A count without samples is refused as well.
    PitchExtractor extractor;
    // A null sample pointer together with a nonzero count.
    extractor.setInput(nullptr, 1000, 22050);
    EXPECT_FALSE(extractor.extract(50, 600, 10));
}

// A loud 220 Hz vowel followed by a quiet 300 Hz one. The threshold zeroes frames by their
// band-limited peak; frames at or below the fixed silence level (base 10 %, cepstral 2 % of the
// input peak) keep the base variant's single best lag but give the cepstral variants no pitch.
TEST(PitchExtractor, VoicingThresholdAndSilentFrames) {
    struct Case {
        Variant variant;
        double quietGain;
        int threshold;
        bool voiced;
    };
    const Case cases[] = {
        {Variant::Base, 0.1, 10, false},        {Variant::Base, 0.1, 2, true},
        {Variant::Cepstrum, 0.1, 10, false},    {Variant::Cepstrum, 0.1, 2, true},
        {Variant::Base, 0.01, 0, true},         {Variant::Cepstrum, 0.01, 0, false},
        {Variant::ShortWindow, 0.01, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << int(c.variant) << " gain " << c.quietGain
                                        << " threshold " << c.threshold);
        std::vector<int16_t> signal;
        // Two 0.5 s vowels back to back: 1.0 s gives 78 frames, and the loud vowel covers the
        // first 0.5 s.
        append(signal, voiced([](double) { return 220.0; }, 0.5), 12000);
        // At gain 0.1 the quiet vowel peaks at 1200; at gain 0.01 it peaks at 120.
        append(signal, voiced([](double) { return 300.0; }, 0.5), 12000 * c.quietGain);
        auto extractor = makeExtractor(c.variant);
        extractor->setInput(signal.data(), signal.size(), kRate);
        ASSERT_TRUE(
            extractor->extract(50, c.variant == Variant::ShortWindow ? 1200 : 600, c.threshold));
        std::vector<int32_t> pitch;
        ASSERT_TRUE(extractor->getResult(&pitch, nullptr, nullptr, nullptr));
        for (std::size_t k = 0; k < pitch.size(); ++k) {
            const double t = double(k) * 0.0128;
            // Skips the first 0.1 s, everything after 0.95 s, and the frames whose windows
            // straddle the change at 0.5 s.
            if (t < 0.1 || t > 0.95 || (t > 0.4 && t < 0.6))
                continue;
            const double expected = t < 0.5 ? 220 : (c.voiced ? 300 : 0);
            // When expected is 0 the tolerance is 0 too, so unvoiced frames must be exactly 0.
            EXPECT_NEAR(pitch[k], expected, expected * 0.03) << "frame " << k;
        }
    }
}

TEST(PitchExtractor, OctaveCorrection) {
    struct Case {
        int in, low, high, out;
    };
    // Values above high are halved with integer division until they fit (2600 → 1300 → 650, 601 →
    // 300), and values below low are doubled (12 → 24 → 48 → 96); the bounds themselves and 0 stay
    // as they are.
    const Case cases[] = {
        {1300, 50, 1200, 650}, {2600, 50, 1200, 650}, {1200, 50, 1200, 1200}, {601, 50, 600, 300},
        {30, 50, 1200, 60},    {12, 50, 800, 96},     {50, 50, 600, 50},      {0, 50, 600, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(correctOctave(c.in, c.low, c.high), c.out) << c.in;
}

TEST(PitchExtractor, LagTrackingTieBreaksAndLimits) {
    struct Case {
        const char* what;
        std::vector<int> limits;
        std::vector<std::vector<double>> scores;
        std::vector<int> path;
    };
    // Each scores row is one frame and path is the best-scoring lag sequence. With limit 1
    // everywhere, lag 0 cannot reach lag 3 in one step, so 3,3 (20) beats 0,1 (10); widening only
    // lag 3's entry to 3 allows 0,3 (30). In the last case 0,1,2 scores 4 + 0 + 5 = 9 and beats
    // 0,0,1 at 8.
    const Case cases[] = {
        {"equal totals keep the same lag", {1, 1, 1}, {{3, 3, 3}, {0, 0, 10}}, {2, 2}},
        {"otherwise the smaller predecessor", {1, 1, 1, 1}, {{0, 5, 0, 5}, {0, 0, 10, 0}}, {1, 2}},
        {"the limit bounds the step", {1, 1, 1, 1}, {{10, 0, 0, 0}, {0, 0, 0, 20}}, {3, 3}},
        {"a wider limit allows the jump", {1, 1, 1, 3}, {{10, 0, 0, 0}, {0, 0, 0, 20}}, {0, 3}},
        {"final ties end at the smallest lag", {1, 1}, {{1, 1}, {2, 2}}, {0, 0}},
        {"the best sum wins over the best frame",
         {1, 1, 1},
         {{4, 0, 0}, {4, 0, 0}, {0, 0, 5}},
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        // The second argument is the number of frames preallocated.
        LagTracker tracker(c.limits, c.scores.size());
        for (const auto& frame : c.scores)
            tracker.addFrame(frame.data());
        EXPECT_EQ(tracker.path(), c.path) << c.what;
    }
    // With zero preallocated frames, the extra addFrame must not produce any path.
    LagTracker empty({1, 1}, 0);
    empty.addFrame(std::vector<double>{1, 2}.data());  // beyond the preallocated frames
    EXPECT_TRUE(empty.path().empty());
}

TEST(PitchDriver, VariantSelectionFromBasePitch) {
    struct Case {
        int base, low, high;
        bool shortWindow;
    };
    // The boundaries sit at 140 and 200 Hz. Below 140 the range is 20–600, from 140 to 199 it is
    // 50–800, and from 200 up the short window is used with 50–1200.
    const Case cases[] = {
        {130, 20, 600, false}, {139, 20, 600, false}, {140, 50, 800, false}, {150, 50, 800, false},
        {199, 50, 800, false}, {200, 50, 1200, true}, {230, 50, 1200, true},
    };
    for (const Case& c : cases) {
        const PitchSelection s = selectPitchVariant(c.base);
        EXPECT_EQ(s.low, c.low) << c.base;
        EXPECT_EQ(s.high, c.high) << c.base;
        EXPECT_EQ(s.shortWindow, c.shortWindow) << c.base;
    }
}

TEST(PitchDriver, BasePitchAndMainExtraction) {
    for (const double f0 : {120.0, 230.0}) {
        SCOPED_TRACE(f0);
        const std::vector<int16_t> signal = vowel([f0](double) { return f0; });
        // The base pitch is one value for the whole signal; it picks the range and variant for the
        // main pass.
        const std::optional<int> base = extractPitchWithBase(signal.data(), signal.size(), kRate);
        ASSERT_TRUE(base.has_value());
        // The smallest value may come from the vowel's edges, but not from an octave below.
        EXPECT_GT(*base, f0 * 0.75);
        EXPECT_LE(*base, f0 * 1.05);

        std::vector<int32_t> pitch;
        // Main pass, using the variant chosen from the base pitch.
        ASSERT_TRUE(extractPitchWithSelector(signal.data(), signal.size(), kRate, *base, &pitch));
        ASSERT_EQ(pitch.size(), signal.size() * 10000 / (kRate * 128));
        // The middle frame lies well inside the vowel.
        const int32_t middle = pitch[pitch.size() / 2];
        EXPECT_NEAR(middle, f0, f0 * 0.03);
        for (const int32_t value : pitch)
            EXPECT_TRUE(value == 0 || (value >= 1 && value <= 999));
    }
}

TEST(PitchDriver, SilenceHasNoBasePitch) {
    const std::vector<int16_t> silence(kRate, 0);
    EXPECT_FALSE(extractPitchWithBase(silence.data(), silence.size(), kRate).has_value());
    // Ten samples do not fill even one frame.
    EXPECT_FALSE(extractPitchWithBase(silence.data(), 10, kRate).has_value());
    EXPECT_FALSE(extractPitchWithBase(nullptr, 0, kRate).has_value());
}

TEST(PitchDriver, ResamplingTo8ms) {
    struct Case {
        const char* what;
        std::vector<int32_t> in, out;
    };
    // Output frames are 8 ms apart over 12.8 ms input frames, so output j sits at input position
    // 0.625·j and positions stay below the last input frame. Thus {100, 200} gives 100 and 100 +
    // 62.5 → 163, one frame gives nothing, and {100, 0, 0, 200} sampled at 0, 0.625, 1.25, 1.875
    // and 2.5 gives 100, 100, 0, 0, 200.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"one frame has no neighbour", {150}, {}},
        {"both voiced interpolate", {100, 200}, {100, 163}},
        {"unvoiced left takes the right", {0, 200}, {200, 200}},
        {"unvoiced right takes the left", {100, 0}, {100, 100}},
        {"both unvoiced", {0, 0}, {0, 0}},
        {"ten frames give fifteen",
         {100, 110, 120, 130, 140, 150, 160, 170, 180, 190},
         {100, 106, 113, 119, 125, 131, 138, 144, 150, 156, 163, 169, 175, 181, 188}},
        {"a gap", {100, 0, 0, 200}, {100, 100, 0, 0, 200}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resampleTo8ms(c.in), c.out) << c.what;
}

TEST(PitchSmooth, Contours) {
    struct Case {
        const char* what;
        std::function<int(int)> in, out;  // per frame of 60
        // Passed as psmooth's last argument; only the bridging case sets it, to 40 ms.
        double maxGapMs = -1;
    };
    auto steady = [](int) { return 200; };
    const Case cases[] = {
        {"all zero stays zero", [](int) { return 0; }, [](int) { return 0; }},
        {"a single spike is removed", [](int i) { return i == 30 ? 400 : 200; }, steady},
        {"a five-frame spike is removed", [](int i) { return i >= 30 && i < 35 ? 400 : 200; },
         steady},
        {"a one-frame dropout is filled", [](int i) { return i == 30 ? 0 : 200; }, steady},
        {"a five-frame dropout stays unvoiced", [](int i) { return i >= 30 && i < 35 ? 0 : 200; },
         [](int i) { return i >= 30 && i < 35 ? 0 : 200; }},
        {"a five-frame dropout within maxGap is bridged",
         [](int i) { return i >= 30 && i < 35 ? 0 : 200; }, steady, 40},
        {"leading and trailing unvoiced frames stay 0",
         [](int i) { return i < 10 || i >= 50 ? 0 : 200; },
         [](int i) { return i < 10 || i >= 50 ? 0 : 200; }},
    };
    for (const Case& c : cases) {
        // out starts at −1 so that any frame psmooth fails to write shows up.
        std::vector<int16_t> in(60), out(60, -1);
        for (int i = 0; i < 60; ++i)
            in[std::size_t(i)] = int16_t(c.in(i));
        // Sixty frames of 8 ms each; psmooth returns 0 for all of these inputs.
        EXPECT_EQ(psmooth(in.data(), 60, 8.0, out.data(), c.maxGapMs), 0);
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ(out[std::size_t(i)], c.out(i)) << c.what << " frame " << i;
    }
}

// The median takes the 8th smallest of 13 values: a six-frame spike survives it (and is then
// only averaged), and a rising line comes out one frame ahead in the middle.
TEST(PitchSmooth, MedianPositionAndWidths) {
    std::vector<int16_t> in(60, 200), out(60);
    // Six frames of 400 at indices 30–35 in a flat line of 200.
    std::fill(in.begin() + 30, in.begin() + 36, int16_t(400));
    psmooth(in.data(), 60, 8.0, out.data());
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 200);

    for (int i = 0; i < 60; ++i)
        in[std::size_t(i)] = int16_t(100 + 2 * i);
    psmooth(in.data(), 60, 8.0, out.data());
    // For i = 30 the window 24–36 holds 148 to 172 in steps of 2, and its 8th smallest is 162,
    // which is in[31].
    for (int i = 20; i < 40; ++i)
        EXPECT_EQ(out[std::size_t(i)], in[std::size_t(i + 1)]) << i;

    // A period longer than 100 ms leaves one-frame filters: the contour passes unchanged.
    psmooth(in.data(), 60, 200.0, out.data());
    EXPECT_EQ(out, in);
}

TEST(PitchSmooth, DegenerateCalls) {
    const int16_t in[3] = {200, 210, 220};
    int16_t out[3] = {-1, -1, -1};
    // A zero count writes nothing.
    EXPECT_EQ(psmooth(in, 0, 8.0, out), 0);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(psmooth(in, 3, 0.0, out), 0);  // no frame grid: the contour is copied
    EXPECT_EQ(std::vector<int16_t>(out, out + 3), std::vector<int16_t>(in, in + 3));
    int16_t one = 0;
    const int16_t voiced = 180;
    // A single voiced frame comes back unchanged.
    EXPECT_EQ(psmooth(&voiced, 1, 8.0, &one), 0);
    EXPECT_EQ(one, 180);
}
