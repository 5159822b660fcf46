#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "phonelist/PhoneNode.h"

namespace mirelva::prosody {

// A phoneme label: its name from the label name table and its duration.
struct Label {
    char name[4] = {};
    int32_t durationMs = 0;
};

// How `dp` searches the cost table. Banded computes only a band around the diagonal and widens
// it until the result is proven to be the full table's; Full computes every cell at once. Both
// give the same path. Auto takes Full when its table fits kFullTableBudget, Banded above: the
// full table costs less time as long as memory allows it.
enum class DpSearch { Banded, Full, Auto };

// What one `dp` run cost.
struct DpStats {
    int passes = 0;              // band widths computed
    std::size_t tableBytes = 0;  // largest table memory of one pass (moves and cost rows)
    bool full = false;           // the last pass covered the whole table
};

// Aligns the reference (the engine's synthesis of the sentence, with known label starts) to the
// recording by dynamic time warping of cepstral features, and carries the label starts over.
class LabelAligner {
  public:
    static constexpr int kFeatureCount = 32;  // values per feature frame
    static constexpr int kStep = 50;          // samples between feature frames
    // Cells (one byte of moves each, about 95 % of the full table's memory) that Auto allows
    // the full table: 64 MB, 17 s of recording against a reference as long.
    static constexpr double kFullTableBudget = 64.0 * 1024 * 1024;

    // Label starts in reference samples → label starts in recording samples (`out`, labelCount
    // values). Runs of equal names share their span evenly. Non-negative on success, negative
    // on failure (−5/−6: reference/recording too short to analyse, −7: no alignment path).
    static int segmentation(std::size_t referenceLength, const int16_t* reference, int labelCount,
                            const std::size_t* referenceStarts, const char* const* names,
                            bool noiseReduction, std::size_t recordingLength,
                            const int16_t* recording, int step, std::size_t* out,
                            DpSearch search = DpSearch::Auto);

    // Feature frames every `step` samples, kFeatureCount values each; empty when the signal
    // gives fewer than 21 frames. May throw std::bad_alloc.
    static std::vector<double> analyze(const int16_t* samples, std::size_t length, int step);

    // Dynamic time warping of two feature sequences with both ends fixed: `match` gets the
    // recording frame of every reference frame. 0, −1 when the table cannot be allocated, −2
    // when no path joins the ends.
    static int dp(const std::vector<double>& reference, const std::vector<double>& recording,
                  DpSearch search, std::vector<int>* match, DpStats* stats = nullptr);
};

// Builds the label list from the reference phone list (a final "QQ" of 800 ms appended when
// missing) and times it on the recording section; lengths are in samples. 0, or 2 (memory),
// 6 (more than 256 labels), 7 (alignment failed). `labels` is set only on success.
int extractLabel(const int16_t* recording, std::size_t recordingLength, int rate,
                 const PhoneNode* referenceList, const int16_t* reference,
                 std::size_t referenceLength, std::vector<Label>* labels);

}  // namespace mirelva::prosody
