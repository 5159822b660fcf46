#include "prosody/LabelAligner.h"

#include "prosody/Debug.h"
#include "prosody/Fft.h"
#include "prosody/LabelNames.h"
#include "prosody/NoiseReducer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace mirelva::prosody {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFrameLength = 330;
constexpr int kFftSize = 512;
constexpr int kCoefficients = 16;
constexpr int kRegression = 10;  // half-width of the slope regression, in frames
constexpr int kMinFrames = 2 * kRegression + 1;
constexpr int kMaxLabels = 256;
constexpr int kMaxDurationMs = 2000;
constexpr int kFinalPauseMs = 800;

// Every cell of the cost table starts here; only the origin starts at 0.
constexpr double kUnreachable = 1e9;
constexpr double kNone = std::numeric_limits<double>::infinity();

// Spectral subtraction with the alignment's set-up, the noise learnt from the signal itself. A
// signal whose noise cannot be learnt (shorter than one FFT) is used as it is.
std::vector<int16_t> cleanedCopy(const int16_t* samples, std::size_t count, bool noiseReduction) {
    if (noiseReduction) {
        NoiseReductionSetup setup;
        setup.fftSize = 1024;
        setup.hop = 128;
        setup.noisePercent = 5;
        setup.floorFactor = 0.1;
        setup.biasFactor = 2.0;
        setup.blockSamples = 0;
        ChannelNoiseReducer reducer(setup);
        std::vector<int16_t> out;
        if (reducer.learnNoise(samples, count) == 0 && reducer.process(samples, count, out) == 0 &&
            out.size() == count)
            return out;
    }
    return std::vector<int16_t>(samples, samples + count);
}

double distance(const double* a, const double* b) {
    double sum = 0.0;
    for (int k = 0; k < LabelAligner::kFeatureCount; ++k)
        sum += std::fabs(a[k] - b[k]);
    return sum;
}

// How a cell was reached: from (i−1, j−1); from (i−2, j−1), two recording frames for reference
// frame j; from (i−1, j−2), reference frames j−1 and j on recording frame i.
enum Move : uint8_t { kDiagonal, kTwoRecording, kTwoReference };

// The cells one pass computes: recording frames lo[j] … hi[j] of reference frame j, a band of
// half-width w around the line from the origin (−1, −1) to the end (I−1, J−1). With w ≥ 4 and
// the lengths within a factor of 2 of each other, the band holds the origin's three successors
// (0, 0), (1, 0) and (0, 1) and the end.
struct Band {
    std::vector<int> lo, hi;
    bool full = true;

    Band(int I, int J, double w) : lo(std::size_t(J)), hi(std::size_t(J)) {
        for (int j = 0; j < J; ++j) {
            double centre = double(j + 1) * I / J - 1.0;
            lo[j] = int(std::clamp(std::floor(centre - w), 0.0, double(I - 1)));
            hi[j] = int(std::clamp(std::ceil(centre + w), 0.0, double(I - 1)));
            if (lo[j] > 0 || hi[j] < I - 1)
                full = false;
        }
    }
    // A table cell the band leaves out (cells beyond the table are not cells).
    bool outside(int j, int i, int I, int J) const {
        return j >= 0 && j < J && i >= 0 && i < I && (i < lo[j] || i > hi[j]);
    }
    bool inside(int j, int i) const { return i >= lo[j] && i <= hi[j]; }
};

// Rows of a table of doubles, three in turn, reset to `fill` where they were written before.
class RollingRows {
  public:
    RollingRows(std::size_t width, double fill) : m_fill(fill) {
        for (auto& row : m_rows)
            row.assign(width, fill);
    }
    std::vector<double>& row(int j) { return m_rows[std::size_t((j % 3 + 3) % 3)]; }
    // Row j for writing over [begin, end), after clearing what its previous user wrote.
    std::vector<double>& take(int j, std::size_t begin, std::size_t end) {
        std::size_t r = std::size_t((j % 3 + 3) % 3);
        std::fill(m_rows[r].begin() + std::ptrdiff_t(m_written[r].first),
                  m_rows[r].begin() + std::ptrdiff_t(m_written[r].second), m_fill);
        m_written[r] = {begin, end};
        return m_rows[r];
    }
    std::size_t bytes() const { return 3 * m_rows[0].size() * sizeof(double); }

  private:
    double m_fill;
    std::array<std::vector<double>, 3> m_rows;
    std::array<std::pair<std::size_t, std::size_t>, 3> m_written{};
};

struct Pass {
    std::vector<uint8_t> moves;        // per band cell, row by row
    std::vector<std::size_t> rowBase;  // index of (lo[j], j) in moves
    double endCost = kNone;
    std::vector<double> exitCost;  // per row: cheapest cell with a successor outside the band
    std::size_t bytes = 0;
};

// The cost table over the band. A cell's cost is the cheapest of its three moves; of the two
// double moves the second wins only when strictly cheaper, and the diagonal wins unless that
// pair's winner is strictly cheaper. Cells outside the band count as kUnreachable.
void forwardPass(const double* ref, int J, const double* rec, int I, const Band& band, Pass& pass) {
    constexpr int F = LabelAligner::kFeatureCount;
    pass.rowBase.resize(std::size_t(J));
    std::size_t cells = 0;
    for (int j = 0; j < J; ++j) {
        pass.rowBase[j] = cells;
        cells += std::size_t(band.hi[j] - band.lo[j] + 1);
    }
    pass.moves.resize(cells);
    pass.exitCost.assign(std::size_t(J), kNone);
    // Column c holds recording frame c − 1; row −1 and column 0 are the border before the
    // first frames, kUnreachable apart from the origin.
    RollingRows costs(std::size_t(I) + 1, kUnreachable);
    costs.take(-1, 0, 1)[0] = 0.0;
    // The distances of this row and the one before: a double move over reference frames reuses
    // the one before where the band had it.
    std::array<std::vector<double>, 2> distances{std::vector<double>(std::size_t(I)),
                                                 std::vector<double>(std::size_t(I))};
    pass.bytes = cells + costs.bytes() + 2 * std::size_t(I) * sizeof(double) +
                 std::size_t(J) * (sizeof(std::size_t) + sizeof(double) + 2 * sizeof(int));

    for (int j = 0; j < J; ++j) {
        const int lo = band.lo[j], hi = band.hi[j];
        const double* a = ref + std::size_t(j) * F;
        const std::vector<double>& above = costs.row(j - 1);   // D(·, j−1)
        const std::vector<double>& above2 = costs.row(j - 2);  // D(·, j−2)
        std::vector<double>& cur = costs.take(j, std::size_t(lo) + 1, std::size_t(hi) + 2);
        std::vector<double>& rowDistance = distances[std::size_t(j % 2)];
        const std::vector<double>& aboveDistance = distances[std::size_t((j + 1) % 2)];
        double left = lo >= 1 ? distance(a, rec + std::size_t(lo - 1) * F) : 0.0;
        for (int i = lo; i <= hi; ++i) {
            const double* b = rec + std::size_t(i) * F;
            double d = distance(a, b);
            rowDistance[std::size_t(i)] = d;
            double best = above[i] + d;
            uint8_t move = kDiagonal;
            double pair = kNone;
            uint8_t pairMove = kTwoRecording;
            if (i >= 1)
                pair = above[i - 1] + (left + d) / 2.0;
            if (j >= 1) {
                const double dAbove =
                    band.inside(j - 1, i) ? aboveDistance[std::size_t(i)] : distance(a - F, b);
                double twoReference = above2[i] + dAbove + d;
                if (twoReference < pair) {
                    pair = twoReference;
                    pairMove = kTwoReference;
                }
            }
            if (pair < best) {
                best = pair;
                move = pairMove;
            }
            cur[i + 1] = best;
            pass.moves[pass.rowBase[j] + std::size_t(i - lo)] = move;
            if (!band.full &&
                (band.outside(j + 1, i + 1, I, J) || band.outside(j + 1, i + 2, I, J) ||
                 band.outside(j + 2, i + 1, I, J)))
                pass.exitCost[j] = std::min(pass.exitCost[j], best);
            left = d;
        }
    }
    pass.endCost = costs.row(J - 1)[std::size_t(I)];
}

// Cheapest cost from each band cell to the end through the band; returns per row the cheapest
// cell that has a predecessor outside the band.
std::vector<double> entryCosts(const double* ref, int J, const double* rec, int I,
                               const Band& band) {
    constexpr int F = LabelAligner::kFeatureCount;
    std::vector<double> entry(std::size_t(J), kNone);
    RollingRows togo(std::size_t(I), kNone);
    for (int j = J - 1; j >= 0; --j) {
        const int lo = band.lo[j], hi = band.hi[j];
        const std::vector<double>& next = togo.row(j + 1);
        const std::vector<double>& next2 = togo.row(j + 2);
        std::vector<double>& cur = togo.take(j, std::size_t(lo), std::size_t(hi) + 1);
        for (int i = lo; i <= hi; ++i) {
            double g = kNone;
            if (j == J - 1) {
                g = i == I - 1 ? 0.0 : kNone;
            } else if (i + 1 < I) {
                const double* a1 = ref + std::size_t(j + 1) * F;
                const double* b1 = rec + std::size_t(i + 1) * F;
                double d11 = distance(a1, b1);
                if (band.inside(j + 1, i + 1))
                    g = std::min(g, d11 + next[i + 1]);
                if (i + 2 < I && band.inside(j + 1, i + 2))
                    g = std::min(g, (d11 + distance(a1, b1 + F)) / 2.0 + next[i + 2]);
                if (j + 2 < J && band.inside(j + 2, i + 1))
                    g = std::min(g, d11 + distance(a1 + F, b1) + next2[i + 1]);
            }
            cur[i] = g;
            if (band.outside(j - 1, i - 1, I, J) || band.outside(j - 1, i - 2, I, J) ||
                band.outside(j - 2, i - 1, I, J))
                entry[j] = std::min(entry[j], g);
        }
    }
    return entry;
}

// Sum over reference frames 0 … j of their smallest distance to any recording frame, for every
// j: the least any path can pay for those frames. It does not depend on the band, so a search
// computes it once however often it widens the band.
std::vector<double> rowMinSums(const double* ref, int J, const double* rec, int I) {
    constexpr int F = LabelAligner::kFeatureCount;
    std::vector<double> rowMinSum(static_cast<std::size_t>(J));
    double sum = 0.0;
    for (int j = 0; j < J; ++j) {
        double least = kNone;
        for (int i = 0; i < I; ++i)
            least = std::min(least, distance(ref + std::size_t(j) * F, rec + std::size_t(i) * F));
        sum += least;
        rowMinSum[j] = sum;
    }
    return rowMinSum;
}

// Whether no path that leaves the band can cost as much as the band's best path. That the best
// path keeps clear of the band's edge proves nothing: a cheaper path may run outside the band
// altogether, and the edge cells of the early rows are cheaper than any whole path, so edge costs
// alone never settle it either. The bound used here: a path leaving the band exits after a
// band cell p (its prefix lies in the band, so it costs at least p's band cost), re-enters for
// good at a band cell r (its suffix costs at least r's cost-to-go through the band), and every
// reference frame in between costs at least its smallest distance to any recording frame
// (costs only grow along a path: distances are not negative). When even the cheapest such
// combination is dearer than the band's path, by a margin far above the rounding of these
// sums, every cell on that path has the same cost and the same winning move as in the full
// table (any cheaper or equal rival would make a leaving path as cheap), so the full table
// traces the same path, ties included.
// `rowMinSum` holds rowMinSums() once a proof has needed it (empty before).
bool provenOptimal(const double* ref, int J, const double* rec, int I, const Band& band,
                   const Pass& pass, std::vector<double>& rowMinSum) {
    if (!(pass.endCost < kUnreachable / 2))
        return false;
    if (rowMinSum.empty())
        rowMinSum = rowMinSums(ref, J, rec, I);
    std::vector<double> entry = entryCosts(ref, J, rec, I, band);
    // An exit after row jp and a re-entry at row jr take at least two moves: jr ≥ jp + 2.
    double bound = kNone;
    double bestExit = kNone;
    for (int jr = 2; jr < J; ++jr) {
        bestExit = std::min(bestExit, pass.exitCost[jr - 2] - rowMinSum[jr - 2]);
        bound = std::min(bound, bestExit + rowMinSum[jr] + entry[jr]);
    }
    return bound > pass.endCost * (1.0 + 1e-9);
}

}  // namespace

std::vector<double> LabelAligner::analyze(const int16_t* samples, std::size_t length, int step) {
    constexpr int F = kFeatureCount;
    std::size_t frames = 0;
    if (length > std::size_t(kFrameLength))
        frames = (length - kFrameLength + std::size_t(step) - 1) / std::size_t(step);
    if (frames < std::size_t(kMinFrames))
        return {};

    std::array<double, kFrameLength> window;
    for (int i = 0; i < kFrameLength; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / kFrameLength);
    std::vector<double> features(frames * F);
    Fft fft(kFftSize);
    std::complex<double>* bins = fft.data();
    for (std::size_t n = 0; n < frames; ++n) {
        const int16_t* x = samples + n * std::size_t(step);
        // The first sample meets a window value of 0, so its predecessor does not matter.
        bins[0] = 0.0;
        for (int i = 1; i < kFrameLength; ++i)
            bins[i] = (x[i] - 0.95 * x[i - 1]) * window[i];
        std::fill(bins + kFrameLength, bins + kFftSize, 0.0);
        fft.forward();
        for (int k = 0; k < kFftSize; ++k)
            bins[k] = std::log(std::norm(bins[k]) + 1e-99);
        fft.forward();
        double* f = &features[n * F];
        for (int k = 0; k < kCoefficients; ++k)
            f[k] = bins[k].real() * (k == 0 ? 1 : k);
    }

    // 16 × the least-squares slope over frames −10 … +10; the edges copy the nearest full fit.
    double weight = 0.0;
    for (int t = -kRegression; t <= kRegression; ++t)
        weight += double(t) * t;
    for (std::size_t n = kRegression; n + kRegression < frames; ++n) {
        for (int k = 0; k < kCoefficients; ++k) {
            double sum = 0.0;
            for (int t = -kRegression; t <= kRegression; ++t)
                sum += t * features[(n + std::size_t(t + kRegression) - kRegression) * F + k];
            features[n * F + kCoefficients + k] = 16.0 * sum / weight;
        }
    }
    auto copySlopes = [&](std::size_t to, std::size_t from) {
        std::copy_n(&features[from * F + kCoefficients], kCoefficients,
                    &features[to * F + kCoefficients]);
    };
    for (std::size_t n = 0; n < kRegression; ++n) {
        copySlopes(n, kRegression);
        copySlopes(frames - 1 - n, frames - 1 - kRegression);
    }
    for (std::size_t n = 0; n < frames; ++n) {
        features[n * F] *= 2.0;
        features[n * F + kCoefficients] *= 2.0;
    }
    return features;
}

int LabelAligner::dp(const std::vector<double>& reference, const std::vector<double>& recording,
                     DpSearch search, std::vector<int>* match, DpStats* stats) {
    const int J = int(reference.size() / kFeatureCount);
    const int I = int(recording.size() / kFeatureCount);
    DpStats local;
    DpStats& st = stats ? *stats : local;
    st = DpStats{};
    // Every move advances each side by one or two frames against one on the other side, so the
    // ends can only be joined when neither length exceeds twice the other; the full table
    // would trace back into its border.
    if (I < 1 || J < 1 || I > 2 * J || J > 2 * I)
        return -2;

    if (search == DpSearch::Auto)
        search = double(I) * double(J) <= kFullTableBudget ? DpSearch::Full : DpSearch::Banded;
    // The first band allows ±12.5 % of the recording (at least 32 frames) around the diagonal;
    // a band that cannot be proven is doubled until it covers the whole table.
    double halfWidth = search == DpSearch::Full ? double(I) + J : std::max(32.0, I / 8.0);
    std::vector<double> rowMinSum;  // made by the first proof, kept for the wider bands
    for (;;) {
        Pass pass;
        try {
            Band band(I, J, halfWidth);
            ++st.passes;
            forwardPass(reference.data(), J, recording.data(), I, band, pass);
            st.full = band.full;
            // The proof adds its cost-to-go rows and two values per reference frame.
            st.tableBytes = std::max(
                st.tableBytes,
                pass.bytes + (band.full ? 0 : 3 * std::size_t(I) * 8 + 2 * std::size_t(J) * 8));
            if (!band.full &&
                !provenOptimal(reference.data(), J, recording.data(), I, band, pass, rowMinSum)) {
                halfWidth *= 2.0;
                continue;
            }
            // Trace back from the end; a path that reaches the border anywhere but at the
            // origin does not join the ends.
            match->assign(std::size_t(J), -1);
            int i = I - 1, j = J - 1;
            while (j >= 0 && i >= 0 && band.inside(j, i)) {
                (*match)[j] = i;
                uint8_t move = pass.moves[pass.rowBase[j] + std::size_t(i - band.lo[j])];
                if (move == kTwoReference) {
                    (*match)[j - 1] = i;
                    i -= 1;
                    j -= 2;
                } else {
                    i -= move == kTwoRecording ? 2 : 1;
                    j -= 1;
                }
            }
            return i == -1 && j == -1 ? 0 : -2;
        } catch (const std::bad_alloc&) {
            const double cells = double(J) * std::min(double(I), 2.0 * halfWidth + 1.0);
            kestaDebug("LabelAligner::dp:alloc %d byte failed\n",
                       int(std::min(cells, 2147483647.0)));
            return -1;
        }
    }
}

int LabelAligner::segmentation(std::size_t referenceLength, const int16_t* reference,
                               int labelCount, const std::size_t* referenceStarts,
                               const char* const* names, bool noiseReduction,
                               std::size_t recordingLength, const int16_t* recording, int step,
                               std::size_t* out, DpSearch search) {
    if (labelCount < 1 || step < 1)
        return -7;
    const char* pass = noiseReduction ? "1" : "2";
    std::vector<int16_t> referencePcm, recordingPcm;
    try {
        referencePcm = cleanedCopy(reference, referenceLength, noiseReduction);
    } catch (const std::bad_alloc&) {
        kestaDebug("LabelAligner::_segmentation synth_pcm alloc %s %d byte failed.\n", pass,
                   int(referenceLength * 2));
        return -99;
    }
    try {
        recordingPcm = cleanedCopy(recording, recordingLength, noiseReduction);
    } catch (const std::bad_alloc&) {
        kestaDebug("LabelAligner::_segmentation real_pcm alloc %s %d byte failed.\n", pass,
                   int(recordingLength * 2));
        return -99;
    }

    std::vector<double> referenceFeatures, recordingFeatures;
    try {
        referenceFeatures = analyze(referencePcm.data(), referencePcm.size(), step);
    } catch (const std::bad_alloc&) {
        kestaDebug("LabelAligner::_segmentation synth_par alloc %d byte failed.\n",
                   int(referenceLength / std::size_t(step) * kFeatureCount * sizeof(double)));
        return -1;
    }
    if (referenceFeatures.empty()) {
        kestaDebug("LabelAligner::_segmentation:analyze failed [%d]\n", -5);
        return -5;
    }
    try {
        recordingFeatures = analyze(recordingPcm.data(), recordingPcm.size(), step);
    } catch (const std::bad_alloc&) {
        kestaDebug("LabelAligner::_segmentation real_par alloc %d byte failed.\n",
                   int(recordingLength / std::size_t(step) * kFeatureCount * sizeof(double)));
        return -2;
    }
    if (recordingFeatures.empty()) {
        kestaDebug("LabelAligner::_segmentation:analyze failed [%d]\n", -6);
        return -6;
    }

    std::vector<int> match;
    int status = dp(referenceFeatures, recordingFeatures, search, &match);
    if (status < 0) {
        kestaDebug("LabelAligner::_segmentation:dp failed [%d]\n", status);
        return -7;
    }

    // Each reference boundary goes to the recording frame its frame was matched to; boundaries
    // past the analysed frames go to the end of the recording.
    for (int d = 0; d < labelCount; ++d) {
        std::size_t frame = referenceStarts[d] / std::size_t(step);
        out[d] =
            frame < match.size() ? std::size_t(match[frame]) * std::size_t(step) : recordingLength;
    }
    // A run of equal names has no spectral boundary inside it: spread it evenly.
    auto nameOf = [&](int d) { return names[d] ? names[d] : ""; };
    for (int i = 0; i < labelCount;) {
        int j = i + 1;
        while (j < labelCount && std::strcmp(nameOf(j), nameOf(i)) == 0)
            ++j;
        const std::size_t n = std::size_t(j - i);
        if (n > 1 && j < labelCount) {
            for (std::size_t k = 1; k < n; ++k)
                out[std::size_t(i) + k] = (out[i] * (n - k) + out[j] * k) / n;
        }
        i = j;
    }
    return 0;
}

int extractLabel(const int16_t* recording, std::size_t recordingLength, int rate,
                 const PhoneNode* referenceList, const int16_t* reference,
                 std::size_t referenceLength, std::vector<Label>* labels) {
    std::vector<Label> list;
    std::vector<std::size_t> starts, boundaries;
    std::vector<const char*> names;
    try {
        for (const PhoneNode* node = referenceList; node; node = node->next) {
            const int32_t code = node->phonemeCode;
            const char* name = labelNameOf(code);
            if (!name)
                continue;
            Label label;
            std::strncpy(label.name, name, sizeof label.name - 1);
            label.durationMs = node->durationMs;
            list.push_back(label);
        }
        if (list.empty() || std::strcmp(list.back().name, "QQ") != 0) {
            Label pause;
            std::strcpy(pause.name, "QQ");
            pause.durationMs = kFinalPauseMs;
            list.push_back(pause);
        }
        if (list.size() > std::size_t(kMaxLabels))
            return 6;

        // Label starts in the reference; the last label is not aligned, so the reference ends
        // where it starts (or where the synthesized samples end, if they are fewer).
        const std::size_t count = list.size();
        starts.assign(count, 0);
        names.assign(count, "");
        boundaries.assign(count, 0);
        for (std::size_t d = 0; d + 1 < count; ++d) {
            const int64_t samples = (int64_t(rate) * list[d].durationMs + 999) / 1000;
            starts[d + 1] = starts[d] + std::size_t(samples);
            names[d] = list[d].name;
        }
    } catch (const std::bad_alloc&) {
        return 2;
    }

    const int count = int(list.size());
    const std::size_t alignedLength = std::min(starts.back(), referenceLength);
    int status = LabelAligner::segmentation(alignedLength, reference, count, starts.data(),
                                            names.data(), true, recordingLength, recording,
                                            LabelAligner::kStep, boundaries.data());
    if (status < 0) {
        kestaDebug("CExtractLabel::segment:LabelAligner::segmentation failed [%d]\n", status);
        return 7;
    }
    int64_t previous = 0;
    for (int d = 1; d < count; ++d) {
        const int64_t t = (int64_t(boundaries[d]) * 1000 + rate - 1) / rate;
        list[d - 1].durationMs = int32_t(std::min<int64_t>(t - previous, kMaxDurationMs));
        previous = t;
    }
    *labels = std::move(list);
    return 0;
}

}  // namespace mirelva::prosody
