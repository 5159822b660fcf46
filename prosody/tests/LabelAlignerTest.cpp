#include "prosody/LabelAligner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace mirelva::prosody {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 16000;
constexpr int kStep = LabelAligner::kStep;

// A stationary stand-in for a phoneme: a harmonic tone shaped by one formant, or noise through
// a resonator; every kind has its own spectrum. Kind 0 is the background alone.
struct Kind {
    double f0;       // 0: noise source
    double formant;  // Hz
};
constexpr Kind kKinds[] = {{0, 0},      {120, 600}, {150, 1400}, {0, 3500},  {105, 900},
                           {135, 2300}, {0, 1800},  {160, 400},  {115, 3000}};

struct Segment {
    int kind;
    int ms;
};

// Segments rendered one after another over a constant noise floor (so that spectral
// subtraction finds its noise), with the start of every segment in samples.
struct Signal {
    std::vector<int16_t> samples;
    std::vector<std::size_t> starts;  // one per segment, then the end
};

std::size_t samplesOf(int ms) {
    return std::size_t((int64_t(kRate) * ms + 999) / 1000);
}

Signal render(const std::vector<Segment>& segments, uint32_t seed) {
    std::mt19937 random(seed);
    auto uniform = [&] { return random() / 4294967296.0 - 0.5; };
    Signal signal;
    for (const Segment& segment : segments) {
        signal.starts.push_back(signal.samples.size());
        const Kind& kind = kKinds[segment.kind];
        const std::size_t n = samplesOf(segment.ms);
        double y1 = 0.0, y2 = 0.0;  // resonator state
        const double radius = 0.97;
        const double theta = 2.0 * kPi * kind.formant / kRate;
        for (std::size_t t = 0; t < n; ++t) {
            double v = 0.0;
            if (segment.kind != 0 && kind.f0 > 0) {
                for (int h = 1; h * kind.f0 < kRate / 2; ++h) {
                    double offset = (h * kind.f0 - kind.formant) / 250.0;
                    double amplitude = std::exp(-offset * offset) + 0.02 / h;
                    v += amplitude * std::sin(2.0 * kPi * h * kind.f0 * t / kRate + 0.7 * h);
                }
                v *= 5000.0;
            } else if (segment.kind != 0) {
                double y =
                    4000.0 * uniform() + 2.0 * radius * std::cos(theta) * y1 - radius * radius * y2;
                y2 = y1;
                y1 = y;
                v = 0.25 * y;
            }
            v += 60.0 * (uniform() + uniform() + uniform());
            signal.samples.push_back(int16_t(std::clamp(v, -32768.0, 32767.0)));
        }
    }
    signal.starts.push_back(signal.samples.size());
    return signal;
}

// The same segments with every duration multiplied by its factor.
std::vector<Segment> stretched(std::vector<Segment> segments, const std::vector<double>& factors) {
    for (std::size_t k = 0; k < segments.size(); ++k)
        segments[k].ms = int(std::lround(segments[k].ms * factors[k]));
    return segments;
}

const std::vector<Segment> kSentence = {{0, 150}, {1, 120}, {3, 90},  {2, 180}, {4, 140},
                                        {6, 110}, {5, 200}, {7, 100}, {8, 160}, {0, 150}};

// Aligns the segments of `reference` to `recording` with one label per segment and the end of
// the reference as the start of the unaligned last label.
std::vector<std::size_t> align(const Signal& reference, const Signal& recording,
                               const std::vector<std::string>& names, bool noiseReduction,
                               int* status) {
    std::vector<const char*> pointers;
    for (const std::string& name : names)
        pointers.push_back(name.c_str());
    std::vector<std::size_t> out(reference.starts.size());
    *status = LabelAligner::segmentation(reference.samples.size(), reference.samples.data(),
                                         int(reference.starts.size()), reference.starts.data(),
                                         pointers.data(), noiseReduction, recording.samples.size(),
                                         recording.samples.data(), kStep, out.data());
    return out;
}

std::vector<std::string> distinctNames(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k + 1 < count; ++k)
        names.push_back("p" + std::to_string(k));
    names.push_back("");
    return names;
}

struct WarpCase {
    const char* name;
    std::vector<double> factors;
};

class StretchedAlignment : public ::testing::TestWithParam<WarpCase> {};

TEST_P(StretchedAlignment, RecoversTheRecordingsBoundaries) {
    const Signal reference = render(kSentence, 1);
    const Signal recording = render(stretched(kSentence, GetParam().factors), 2);
    int status = 0;
    std::vector<std::size_t> out =
        align(reference, recording, distinctNames(reference.starts.size()), true, &status);
    ASSERT_GE(status, 0);
    EXPECT_LE(out.front(), std::size_t(kStep));
    // A boundary lands on the start of a feature frame (up to one step early) and the frames
    // around it straddle both phonemes (the window spans 6.6 steps): three steps at most.
    for (std::size_t d = 1; d + 1 < out.size(); ++d) {
        EXPECT_LE(std::abs(int64_t(out[d]) - int64_t(recording.starts[d])), 3 * kStep)
            << "boundary " << d;
    }
    EXPECT_EQ(out.back(), recording.samples.size());
}

TEST_P(StretchedAlignment, BandedSearchTracesTheFullTablesPath) {
    const Signal reference = render(kSentence, 1);
    const Signal recording = render(stretched(kSentence, GetParam().factors), 2);
    const std::vector<double> a =
        LabelAligner::analyze(reference.samples.data(), reference.samples.size(), kStep);
    const std::vector<double> b =
        LabelAligner::analyze(recording.samples.data(), recording.samples.size(), kStep);
    std::vector<int> banded, full;
    DpStats bandedStats, fullStats;
    ASSERT_EQ(LabelAligner::dp(a, b, DpSearch::Banded, &banded, &bandedStats), 0);
    ASSERT_EQ(LabelAligner::dp(a, b, DpSearch::Full, &full, &fullStats), 0);
    EXPECT_EQ(banded, full);
    EXPECT_TRUE(fullStats.full);
    EXPECT_LT(bandedStats.tableBytes, fullStats.tableBytes);
    // A table this size fits the budget: the automatic choice computes it whole, in one pass.
    std::vector<int> chosen;
    DpStats chosenStats;
    ASSERT_EQ(LabelAligner::dp(a, b, DpSearch::Auto, &chosen, &chosenStats), 0);
    EXPECT_EQ(chosen, full);
    EXPECT_TRUE(chosenStats.full);
    EXPECT_EQ(chosenStats.passes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Warps, StretchedAlignment,
    ::testing::Values(WarpCase{"Uniform", {1.3, 1.3, 1.3, 1.3, 1.3, 1.3, 1.3, 1.3, 1.3, 1.3}},
                      WarpCase{"Uneven", {0.8, 1.6, 0.6, 1.2, 1.9, 0.7, 1.0, 1.5, 0.6, 1.1}},
                      // Slow first half, fast second half: the path runs far from the diagonal.
                      WarpCase{"SlowThenFast",
                               {1.9, 1.9, 1.9, 1.9, 1.8, 0.55, 0.55, 0.55, 0.55, 0.55}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BandedSearch, WidensOrFallsBackWhereTheBandIsNotProven) {
    // Unrelated noise: no path stands out, so the first band cannot be proven.
    const Signal reference = render({{3, 1500}}, 7);
    const Signal recording = render({{6, 1900}}, 8);
    const std::vector<double> a =
        LabelAligner::analyze(reference.samples.data(), reference.samples.size(), kStep);
    const std::vector<double> b =
        LabelAligner::analyze(recording.samples.data(), recording.samples.size(), kStep);
    std::vector<int> banded, full;
    DpStats stats;
    ASSERT_EQ(LabelAligner::dp(a, b, DpSearch::Banded, &banded, &stats), 0);
    ASSERT_EQ(LabelAligner::dp(a, b, DpSearch::Full, &full), 0);
    EXPECT_GT(stats.passes, 1);
    EXPECT_EQ(banded, full);
}

TEST(Segmentation, SpreadsARunOfEqualNamesEvenly) {
    const Signal reference = render(kSentence, 1);
    const Signal recording = render(stretched(kSentence, {1, 1.4, 1, 1, 1, 1, 1, 1, 1, 1}), 2);
    std::vector<std::string> names = distinctNames(reference.starts.size());
    // Labels 1 … 3 share a name; the spectral boundary inside label 2 must be ignored.
    names[2] = names[1];
    names[3] = names[1];
    int status = 0;
    std::vector<std::size_t> out = align(reference, recording, names, false, &status);
    ASSERT_GE(status, 0);
    EXPECT_EQ(out[2], (out[1] * 2 + out[4]) / 3);
    EXPECT_EQ(out[3], (out[1] + out[4] * 2) / 3);
}

TEST(Segmentation, FailsOnSignalsTooShortOrTooUnequalToAlign) {
    struct Case {
        std::size_t referenceLength;
        std::size_t recordingLength;
        int expected;  // 0: any non-negative result
    };
    const Case cases[] = {
        {1331, 1331, 0},   // 21 frames each: the fewest that can be analysed
        {1330, 1331, -5},  // the reference gives only 20 frames
        {1331, 1330, -6},  // so does the recording
        {4000, 9000, -7},  // more than twice as long: no path joins the ends
        {9000, 4000, -7},
    };
    const Signal source = render({{1, 300}, {2, 300}}, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.referenceLength) + " " + std::to_string(c.recordingLength));
        std::vector<int16_t> reference(source.samples.begin(),
                                       source.samples.begin() + std::ptrdiff_t(c.referenceLength));
        std::vector<int16_t> recording(source.samples.begin(),
                                       source.samples.begin() + std::ptrdiff_t(c.recordingLength));
        const std::size_t starts[] = {0, c.referenceLength};
        const char* names[] = {"A", ""};
        std::size_t out[2] = {};
        int status =
            LabelAligner::segmentation(c.referenceLength, reference.data(), 2, starts, names, false,
                                       c.recordingLength, recording.data(), kStep, out);
        if (c.expected == 0)
            EXPECT_GE(status, 0);
        else
            EXPECT_EQ(status, c.expected);
    }
}

// A reference phone list: one node per entry (code, ms), linked in order.
class ReferenceList {
  public:
    explicit ReferenceList(const std::vector<std::pair<int, int>>& entries)
        : m_nodes(entries.size()) {
        for (std::size_t k = 0; k < entries.size(); ++k) {
            m_nodes[k].phonemeCode = entries[k].first;
            m_nodes[k].durationMs = uint16_t(entries[k].second);
            m_nodes[k].pitchBytes = 0;
            m_nodes[k].pitch = nullptr;
            m_nodes[k].next = k + 1 < entries.size() ? &m_nodes[k + 1] : nullptr;
        }
    }
    const PhoneNode* head() const { return m_nodes.empty() ? nullptr : m_nodes.data(); }

  private:
    std::vector<PhoneNode> m_nodes;
};

constexpr int kA = 0, kK = 35, kS = 31, kO = 4, kN = 37, kQ = 40, kQQ = 51, kNameless = 54;

std::vector<std::string> namesOf(const std::vector<Label>& labels) {
    std::vector<std::string> names;
    for (const Label& label : labels)
        names.push_back(label.name);
    return names;
}

TEST(ExtractLabel, BuildsTheLabelListFromTheNamedNodes) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> list;
        std::vector<std::string> names;
        int lastMs;
    };
    const std::vector<std::pair<int, int>> body = {{kQ, 150}, {kK, 120}, {kA, 160},
                                                   {kS, 140}, {kO, 180}, {kN, 130}};
    std::vector<Case> cases = {
        {"final QQ appended", body, {"Q", "k", "A", "s", "O", "N", "QQ"}, 800},
        {"final QQ kept", body, {"Q", "k", "A", "s", "O", "N", "QQ"}, 300},
        {"nameless nodes skipped", body, {"Q", "k", "A", "s", "O", "N", "QQ"}, 800},
    };
    cases[1].list.push_back({kQQ, 300});
    cases[2].list.insert(cases[2].list.begin() + 2, {kNameless, 5});
    cases[2].list.push_back({99, 70});
    // The reference follows the named nodes; the recording is slower in places.
    const std::vector<Segment> segments = {{0, 150}, {3, 120}, {1, 160}, {6, 140},
                                           {4, 180}, {7, 130}, {0, 300}};
    const Signal reference = render(segments, 4);
    // The recording ends with its last phoneme, as a speech section does.
    const Signal recording = render(stretched(segments, {1, 1.2, 1.5, 0.9, 1.3, 1, 0}), 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReferenceList list(c.list);
        std::vector<Label> labels;
        ASSERT_EQ(
            extractLabel(recording.samples.data(), recording.samples.size(), kRate, list.head(),
                         reference.samples.data(), reference.samples.size(), &labels),
            0);
        EXPECT_EQ(namesOf(labels), c.names);
        EXPECT_EQ(labels.back().durationMs, c.lastMs);
        // Inner labels follow the recording's segments within two feature steps (~7 ms).
        for (std::size_t d = 1; d + 1 < labels.size(); ++d) {
            int expected = int(recording.starts[d + 1] - recording.starts[d]) * 1000 / kRate;
            EXPECT_NEAR(labels[d].durationMs, expected, 15) << labels[d].name;
        }
    }
}

TEST(ExtractLabel, GivesTwoEqualVowelsEqualShares) {
    const std::vector<Segment> segments = {{0, 150}, {3, 120}, {1, 300}, {6, 140}, {0, 200}};
    const Signal reference = render(segments, 4);
    const Signal recording = render(stretched(segments, {1, 1, 1.7, 1, 0}), 5);
    ReferenceList list({{kQ, 150}, {kK, 120}, {kA, 150}, {kA, 150}, {kS, 140}, {kQQ, 200}});
    std::vector<Label> labels;
    ASSERT_EQ(extractLabel(recording.samples.data(), recording.samples.size(), kRate, list.head(),
                           reference.samples.data(), reference.samples.size(), &labels),
              0);
    ASSERT_EQ(namesOf(labels), (std::vector<std::string>{"Q", "k", "A", "A", "s", "QQ"}));
    EXPECT_NEAR(labels[2].durationMs, labels[3].durationMs, 1);
    EXPECT_NEAR(labels[2].durationMs + labels[3].durationMs, 510, 15);
}

TEST(ExtractLabel, ReportsALabelLongerThanTwoSecondsAs2000Ms) {
    const std::vector<Segment> segments = {{0, 200}, {1, 1500}, {6, 200}, {0, 100}};
    const Signal reference = render(segments, 4);
    const Signal recording = render(stretched(segments, {1, 1.75, 1, 0}), 5);
    ReferenceList list({{kQ, 200}, {kA, 1500}, {kS, 200}, {kQQ, 100}});
    std::vector<Label> labels;
    ASSERT_EQ(extractLabel(recording.samples.data(), recording.samples.size(), kRate, list.head(),
                           reference.samples.data(), reference.samples.size(), &labels),
              0);
    EXPECT_EQ(labels[1].durationMs, 2000);
    EXPECT_NEAR(labels[2].durationMs, 200, 15);
}

TEST(ExtractLabel, FailsWithTheLibrarysStatuses) {
    const std::vector<Segment> segments = {{0, 150}, {1, 200}, {6, 150}, {0, 100}};
    const Signal reference = render(segments, 4);
    const Signal recording = render(segments, 5);
    const ReferenceList usual({{kQ, 150}, {kA, 200}, {kS, 150}});
    std::vector<std::pair<int, int>> many(256, {kA, 10});  // 257 with the appended "QQ"
    const ReferenceList tooMany(many);
    const ReferenceList nameless({{kNameless, 500}});

    struct Case {
        const char* what;
        const ReferenceList* list;
        std::size_t recordingLength;
        int expected;
    };
    const Case cases[] = {
        {"recording of 1330 samples", &usual, 1330, 7},
        {"more than 256 labels", &tooMany, recording.samples.size(), 6},
        {"no named node: only the final pause, nothing to align", &nameless,
         recording.samples.size(), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Label> labels = {Label{}};
        EXPECT_EQ(extractLabel(recording.samples.data(), c.recordingLength, kRate, c.list->head(),
                               reference.samples.data(), reference.samples.size(), &labels),
                  c.expected);
        EXPECT_EQ(labels.size(), 1u);  // untouched
    }
}

TEST(ExtractLabel, AlignsOnlyTheSamplesTheReferenceHas) {
    // The durations add up to more than the synthesized samples: the alignment stops at the
    // last reference sample instead of reading past it.
    const std::vector<Segment> segments = {{0, 150}, {1, 200}, {6, 150}};
    const Signal reference = render(segments, 4);
    const Signal recording = render(segments, 5);
    ReferenceList list({{kQ, 150}, {kA, 200}, {kS, 250}});
    std::vector<Label> labels;
    ASSERT_EQ(extractLabel(recording.samples.data(), recording.samples.size(), kRate, list.head(),
                           reference.samples.data(), reference.samples.size(), &labels),
              0);
    EXPECT_NEAR(labels[1].durationMs, 200, 15);
}

}  // namespace
}  // namespace mirelva::prosody
