#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace mirelva::pitcheditor {

inline constexpr double kMinPitchHz = 110.0;
inline constexpr double kMaxPitchHz = 784.0;
// The pitch of every point of a segment made without pitch data.
inline constexpr double kDefaultPitchHz = 440.0;
// One pitch point every 8 ms.
inline constexpr int32_t kPitchStepMs = 8;
// The shortest head (and vowel tail) a duration edit leaves.
inline constexpr int32_t kMinDurationMs = 8;

// Node codes 7-36: a consonant, always followed by the vowel of its mora.
bool isConsonantCode(int32_t code);
// Node codes 41-46: untimed controls, never hit, drawn or edited.
bool isUntimedControlCode(int32_t code);
// Node codes 55-62: control records, kept as zero-length segments.
bool isControlRecordCode(int32_t code);

// ⌊(totalMs + 7) ÷ 8⌋, 0 for a negative total.
int32_t pitchPointCount(int64_t totalMs);

// Clamps to 110-784 Hz; a value that is not a number becomes 440 Hz.
double clampPitch(double hz);

// A value for a 16-bit phone-list field: truncated, 0 for anything not above 0 (NaN included),
// at most 65535.
inline uint16_t toU16(double value) {
    if (!(value > 0)) {
        return 0;
    }
    return value >= 65535 ? uint16_t(65535) : uint16_t(value);
}

// A speed or pitch factor as used for scaling: finite and positive, else 1.
inline double usableFactor(double factor) {
    return std::isfinite(factor) && factor > 0 ? factor : 1.0;
}

// A duration for a phone-list node: truncated, and at least kMinDurationMs unless it is 0.
inline uint16_t nodeDurationMs(double ms) {
    const uint16_t duration = toU16(ms);
    return duration > 0 && duration < kMinDurationMs ? uint16_t(kMinDurationMs) : duration;
}

// One segment of the time line: a mora, a pause, a fixed sound or a control record, with its
// durations and a pitch point every 8 ms from its start. pitchHz.size() is its point count.
struct PitchSegment {
    int32_t code = 0;   // node code; a consonant-vowel mora carries its consonant's
    int32_t param = 0;  // the vowel of a consonant-vowel mora, the sound number (54), the
                        // control value (55-62), else 0
    double startMs = 0;
    int32_t headMs = 0;  // the consonant of a consonant-vowel mora, else the whole segment
    int32_t tailMs = 0;  // the vowel of a consonant-vowel mora, else 0
    std::vector<double> pitchHz;
    int32_t baseHeadMs = 0;  // durations as first given; limits for duration drags
    int32_t baseTailMs = 0;
    bool selected = false;
    std::vector<double> pitchAtSelect;  // pitch when selected; drags apply relative to it
    double startAtSelect = 0;

    // Scratch values of the phrase builder, neither saved nor compared.
    int32_t workHeadMs = 0;
    int32_t workTailMs = 0;
    std::vector<double> workPitch;

    int32_t pitchCount() const { return int32_t(pitchHz.size()); }
    int32_t totalMs() const { return headMs + tailMs; }
    double endMs() const { return startMs + totalMs(); }
    bool isConsonantVowel() const { return isConsonantCode(code); }

    // Equal code, param, times, durations, base durations and pitch; selection state and
    // scratch values are not compared.
    bool sameContent(const PitchSegment& other) const;
};

// The durations the duration rule gives a segment for a new total, without changing it.
struct SplitDuration {
    int32_t headMs;
    int32_t tailMs;
};
SplitDuration splitDuration(const PitchSegment& segment, int32_t totalMs);

// Sets the segment's durations for a new total: other than consonant-vowel moras, headMs =
// max(total, 8). A consonant-vowel mora keeps its consonant and gives the rest to the vowel,
// unless the total leaves the vowel less than 8 ms; then the total is split in halves. Both
// parts are at least 8 ms. Returns the new total. Pitch points are left as they are.
int32_t setDuration(PitchSegment& segment, int32_t totalMs);

// setDuration, then resamples the pitch to max(1, ⌊(total + 7) ÷ 8⌋) points when the count
// changed (see resamplePitch).
void resizeWithPitch(PitchSegment& segment, int32_t totalMs);

// `pitch` resampled to `count` points: the first and last point kept, the inner ones linear
// between the old points at m·i ÷ count. With no old points every point is 440 Hz.
std::vector<double> resamplePitch(const std::vector<double>& pitch, size_t count);

// The curve that joins two neighbouring segments' pitch when one of them is shifted: a natural
// cubic spline in note numbers from (x0, f0) to (x4, f4) through three inner knots placed by the
// end of the first segment (xE) and the start of the second (xS), never leaving the range
// between the two end notes. Times in ms, pitch in Hz.
class JoinCurve {
  public:
    JoinCurve(double x0, double f0Hz, double xE, double xS, double x4, double f4Hz);

    // The curve at time x in Hz, clamped to the end notes' range.
    double operator()(double x) const;

  private:
    static constexpr int kMaxKnots = 5;
    double m_x[kMaxKnots] = {};
    double m_note[kMaxKnots] = {};
    double m_second[kMaxKnots] = {};  // second derivatives at the knots
    int m_count = 0;
    double m_low = 0;
    double m_high = 0;
};

// The pitch and timing model of one sentence: the ordered segments and the selection, the run
// of segments between selFirst and selLast in list order, in either direction.
struct PitchModel {
    std::vector<PitchSegment> segments;
    std::optional<size_t> selFirst;
    std::optional<size_t> selLast;

    bool empty() const { return segments.empty(); }

    // Marks one segment selected and takes its pitchAtSelect and startAtSelect copies; does
    // not change selFirst and selLast.
    void selectSegment(size_t index);
    // Clears one segment's selection state.
    void deselectSegment(size_t index);

    // Makes the run from `first` to `last` (either order) the selection, every segment in it
    // selected with fresh copies and every other one deselected. Indexes past the end are
    // held at the last segment; nothing happens on an empty model.
    void select(size_t first, size_t last);
    void select(size_t index) { select(index, index); }
    // Empties the selection.
    void deselect();
    // Selects every segment.
    void selectAll();
    bool hasSelection() const { return selFirst.has_value() && selLast.has_value(); }
    // The selection's first and last index in list order; only with a selection.
    std::pair<size_t, size_t> selectionRange() const;

    // The index of the first segment (codes 41-46 skipped) with start ≤ time < end.
    std::optional<size_t> segmentAt(double timeMs) const;

    // Sets the point ⌊(time − start + 7) ÷ 8⌋ of the segment at `timeMs`, when that point
    // exists, to `hz` clamped to 110-784 Hz.
    void setPitchAt(double timeMs, double hz);

    // Moves the segment's pitch by `deltaHz` from its pitchAtSelect copy (from its current
    // pitch when it has no copy). When `previous` or `next` is given, the segment's first and
    // last 30 % and the neighbour's adjoining 30 % are replaced by join curves. Joins need
    // codes up to 40 on both sides; other neighbours are ignored. A delta of exactly 0 changes
    // nothing. Every value written is clamped to 110-784 Hz.
    void shiftPitch(size_t index, double deltaHz, std::optional<size_t> previous,
                    std::optional<size_t> next);

    // Same segments by PitchSegment::sameContent; the selection is not compared.
    bool sameContent(const PitchModel& other) const;
};

}  // namespace mirelva::pitcheditor
