/*
 * Implements the segment time line of the pitch editor. It provides code-range tests, the 8 ms
 * point count and the pitch clamp, duration splitting and pitch resampling for resized segments, a
 * note-space spline that joins shifted pitch into neighbouring segments, and the model's selection
 * and pitch edits. Selection and shifting share state through each segment's pitchAtSelect copy:
 * selecting takes the copy, and shiftPitch applies its delta to that copy, so successive drag
 * deltas do not add up. shiftPitch places JoinCurve knots at point times from spreadPointTime and
 * writes curve values into the segment and its neighbours.
 */
#include "pitcheditor/PitchModel.h"

#include <algorithm>
#include <cmath>

namespace mirelva::pitcheditor {
namespace {

// Codes 0-40: vowels, consonant-vowel moras, N, q, "-" and Q, the segments pitch joins
// connect.
bool isMoraCode(int32_t code) {
    return code >= 0 && code <= 40;
}

double noteOf(double hz) {
    // 440 Hz gives note 69 and 220 Hz gives 57; twelve notes make an octave, so equal note steps
    // are equal pitch ratios.
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

double hzOf(double note) {
    // Inverse of noteOf: note 81 gives 880 Hz.
    return 440.0 * std::exp2((note - 69.0) / 12.0);
}

// round(count × percent ÷ 100), halves up.
int32_t percentIndex(int32_t count, int32_t percent) {
    // Example: count 10 at 30 gives (300 + 50) ÷ 100 = 3; count 5 at 30 gives (150 + 50) ÷ 100 =
    // 2, since 1.5 rounds up. The 64-bit product cannot overflow.
    return int32_t((int64_t(count) * percent + 50) / 100);
}

// The time of point i when a segment's points are spread evenly over its duration:
// start + round(total × i ÷ count), halves up.
double spreadPointTime(const PitchSegment& segment, int32_t i) {
    const int64_t total = std::max<int64_t>(segment.totalMs(), 0);
    const int64_t n = segment.pitchCount();
    // Example: total 40 ms and 5 points put point 2 at start + (160 + 5) ÷ 10 = start + 16. The
    // point count is the divisor, so callers pass only segments with at least one point; a
    // negative total puts every point at the start.
    return segment.startMs + double((2 * total * i + n) / (2 * n));
}

}  // namespace

bool isConsonantCode(int32_t code) {
    return code >= 7 && code <= 36;
}

bool isUntimedControlCode(int32_t code) {
    return code >= 41 && code <= 46;
}

bool isControlRecordCode(int32_t code) {
    return code >= 55 && code <= 62;
}

int32_t pitchPointCount(int64_t totalMs) {
    if (totalMs <= 0) {
        return 0;
    }
    // Example: 1 to 8 ms give 1 point and 9 ms gives 2. The 64-bit total is capped so that huge
    // totals do not wrap.
    return int32_t(std::min<int64_t>((totalMs + 7) / kPitchStepMs, INT32_MAX));
}

double clampPitch(double hz) {
    // Needed because std::clamp returns a NaN unchanged: both comparisons are false. Infinities
    // end up at the nearer limit.
    if (std::isnan(hz)) {
        return kDefaultPitchHz;
    }
    return std::clamp(hz, kMinPitchHz, kMaxPitchHz);
}

bool PitchSegment::sameContent(const PitchSegment& other) const {
    return code == other.code && param == other.param && startMs == other.startMs &&
           headMs == other.headMs && tailMs == other.tailMs && pitchHz == other.pitchHz &&
           baseHeadMs == other.baseHeadMs && baseTailMs == other.baseTailMs;
}

SplitDuration splitDuration(const PitchSegment& segment, int32_t totalMs) {
    if (!segment.isConsonantVowel()) {
        // The tail is kept as it is. Example: a total of 5 gives a 8 ms head, so the result can be
        // longer than asked for.
        return {std::max(totalMs, kMinDurationMs), segment.tailMs};
    }
    // Widened so that headMs + 8 cannot overflow. Example with a 20 ms consonant: a total of 25 is
    // below 28 and is split 12 + 13; a total of 50 gives 20 + 30.
    if (int64_t(totalMs) < int64_t(segment.headMs) + kMinDurationMs) {
        // A very short total can still grow: a total of 10 gives halves of 5 and 5, both raised to
        // 8, so the total becomes 16.
        const int32_t half = int32_t(std::floor(totalMs / 2.0));
        return {std::max(half, kMinDurationMs), std::max(totalMs - half, kMinDurationMs)};
    }
    return {segment.headMs, std::max(totalMs - segment.headMs, kMinDurationMs)};
}

int32_t setDuration(PitchSegment& segment, int32_t totalMs) {
    const SplitDuration split = splitDuration(segment, totalMs);
    segment.headMs = split.headMs;
    segment.tailMs = split.tailMs;
    // The returned total can differ from the one asked for, as in 10 becoming 16.
    return segment.totalMs();
}

void resizeWithPitch(PitchSegment& segment, int32_t totalMs) {
    setDuration(segment, totalMs);
    const int32_t count = std::max(1, pitchPointCount(segment.totalMs()));
    // Points are left untouched when the count is unchanged, so a small duration change keeps
    // exact pitch values.
    if (count != segment.pitchCount()) {
        segment.pitchHz = resamplePitch(segment.pitchHz, size_t(count));
    }
}

std::vector<double> resamplePitch(const std::vector<double>& pitch, size_t count) {
    if (count == 0) {
        return {};
    }
    const size_t m = pitch.size();
    if (m == 0) {
        return std::vector<double>(count, kDefaultPitchHz);
    }
    std::vector<double> out(count);
    out[0] = pitch[0];
    // Only counts of 3 or more have inner points. Example: {100, 200, 300} to 5 points gives inner
    // points at f = 0.6, 1.2 and 1.8, so the result is {100, 160, 220, 280, 300}. Since i < count,
    // f < m and j is always a valid index.
    for (size_t i = 1; i + 1 < count; ++i) {
        const double f = double(m) * double(i) / double(count);
        const size_t j = size_t(f);
        const double frac = f - double(j);
        out[i] = frac * pitch[std::min(j + 1, m - 1)] + (1.0 - frac) * pitch[j];
    }
    // With a count of 1 this overwrites out[0], so a single point takes the last old value.
    out[count - 1] = pitch[m - 1];
    return out;
}

JoinCurve::JoinCurve(double x0, double f0Hz, double xE, double xS, double x4, double f4Hz) {
    // End pitches outside the editable range are taken at its nearest limit: every value the
    // curve produces is clamped to that range anyway, and a 0 Hz (unvoiced) end has no note.
    const double note0 = noteOf(clampPitch(f0Hz));
    const double note4 = noteOf(clampPitch(f4Hz));
    // s moves each inner end knot a quarter note away from its end, toward the other end. Example:
    // notes 57 and 69 give n1 = 57.25 and n3 = 68.75.
    const double s = note0 <= note4 ? 0.25 : -0.25;
    m_low = std::min(note0, note4);
    m_high = std::max(note0, note4);

    // x1 lies halfway through the tail of the first segment and x3 halfway to the last knot in the
    // second, so the transition is centred on the boundary.
    const double x1 = (x0 + xE) / 2, n1 = note0 + s;
    const double x3 = (xS + x4) / 2, n3 = note4 - s;
    const double knotX[kMaxKnots] = {x0, x1, (x1 + x3) / 2, x3, x4};
    const double knotNote[kMaxKnots] = {note0, n1, (n1 + n3) / 2, n3, note4};

    // Inner knots that do not lie strictly between their neighbours in time (segments a few
    // ms long, or moved on top of each other) are dropped so the spline stays defined.
    m_x[0] = x0;
    m_note[0] = note0;
    m_count = 1;
    if (x4 > x0) {
        for (int k = 1; k < kMaxKnots - 1; ++k) {
            // A knot is kept only when it lies after the last kept knot and before x4. Example: x0
            // 100, xE 101, xS 101 and x4 101 give 100.5, 100.75 and 101; the last equals x4 and is
            // dropped, which leaves four knots.
            if (knotX[k] > m_x[m_count - 1] && knotX[k] < x4) {
                m_x[m_count] = knotX[k];
                m_note[m_count] = knotNote[k];
                ++m_count;
            }
        }
        m_x[m_count] = x4;
        m_note[m_count] = note4;
        ++m_count;
    } else {
        // m_count stays 1, so operator() returns this note, clamped, at every x.
        m_note[0] = note4;  // no span to join over: the far end's pitch throughout
    }
    if (m_count < 3) {
        // m_second is zero-initialised, so the cubic evaluation reduces to linear interpolation
        // between the two knots.
        return;  // a straight line, second derivatives 0
    }

    // Natural spline: second derivative 0 at both ends, the inner ones from the tridiagonal
    // system, solved by forward elimination and back substitution.
    const int inner = m_count - 2;
    // Rows are indexed 1 to inner so that they match knot numbers; entry 0 is unused.
    double diag[kMaxKnots] = {}, upper[kMaxKnots] = {}, rhs[kMaxKnots] = {};
    for (int i = 1; i <= inner; ++i) {
        const double hPrev = m_x[i] - m_x[i - 1];
        const double hNext = m_x[i + 1] - m_x[i];
        diag[i] = 2 * (hPrev + hNext);
        upper[i] = hNext;
        // Row i of hPrev·M[i−1] + 2(hPrev + hNext)·M[i] + hNext·M[i+1] = rhs, where M[0] and
        // M[last] are 0. The sub-diagonal hPrev is eliminated next, using the previous row. Every
        // h is positive because the kept knots strictly increase.
        rhs[i] = 6 * ((m_note[i + 1] - m_note[i]) / hNext - (m_note[i] - m_note[i - 1]) / hPrev);
        if (i > 1) {
            const double factor = hPrev / diag[i - 1];
            diag[i] -= factor * upper[i - 1];
            rhs[i] -= factor * rhs[i - 1];
        }
    }
    for (int i = inner; i >= 1; --i) {
        // The last inner row has no unknown to its right, since the natural end's second
        // derivative is 0.
        const double next = i < inner ? m_second[i + 1] : 0.0;
        m_second[i] = (rhs[i] - upper[i] * next) / diag[i];
    }
}

double JoinCurve::operator()(double x) const {
    double note = m_note[0];
    if (m_count >= 2) {
        // The piece that starts at the knot before the first inner knot later than x; x before
        // the first inner knot uses the first piece, x from the last inner knot on the last.
        int k = m_count - 1;
        // Example: knots at 0, 10, 20 and 30 with x = 15 stop at i = 2, which gives the piece from
        // 10 to 20; an x past 30 keeps k = 3 and extrapolates the last piece.
        for (int i = 1; i < m_count - 1; ++i) {
            if (m_x[i] > x) {
                k = i;
                break;
            }
        }
        const int j = k - 1;
        const double h = m_x[k] - m_x[j];
        const double a = m_x[k] - x;
        const double b = x - m_x[j];
        // a is the distance to the right knot and b the distance from the left knot. At x =
        // m_x[j], a = h and b = 0, and the terms cancel to m_note[j], so the curve passes through
        // every knot.
        note = m_second[j] * a * a * a / (6 * h) + m_second[k] * b * b * b / (6 * h) +
               (m_note[j] / h - m_second[j] * h / 6) * a +
               (m_note[k] / h - m_second[k] * h / 6) * b;
    }
    return hzOf(std::clamp(note, m_low, m_high));
}

void PitchModel::selectSegment(size_t index) {
    if (index >= segments.size()) {
        return;
    }
    PitchSegment& segment = segments[index];
    segment.selected = true;
    // Selecting again refreshes the copy, so later shifts start from the current pitch.
    segment.pitchAtSelect = segment.pitchHz;
    segment.startAtSelect = segment.startMs;
}

void PitchModel::deselectSegment(size_t index) {
    if (index >= segments.size()) {
        return;
    }
    PitchSegment& segment = segments[index];
    segment.selected = false;
    segment.pitchAtSelect.clear();
    segment.startAtSelect = 0;
}

void PitchModel::select(size_t first, size_t last) {
    if (segments.empty()) {
        return;
    }
    first = std::min(first, segments.size() - 1);
    last = std::min(last, segments.size() - 1);
    const size_t low = std::min(first, last);
    const size_t high = std::max(first, last);
    // Segments that are already inside the range are selected again too, which renews their
    // copies.
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i >= low && i <= high) {
            selectSegment(i);
        } else {
            deselectSegment(i);
        }
    }
    // The clamped ends are stored in the order given. Example: select(5, 2) keeps selFirst 5 and
    // selLast 2.
    selFirst = first;
    selLast = last;
}

void PitchModel::deselect() {
    for (size_t i = 0; i < segments.size(); ++i) {
        deselectSegment(i);
    }
    selFirst.reset();
    selLast.reset();
}

void PitchModel::selectAll() {
    if (!segments.empty()) {
        select(0, segments.size() - 1);
    }
}

std::pair<size_t, size_t> PitchModel::selectionRange() const {
    // Example: selFirst 5 and selLast 2 give {2, 5}; with no selection the result is {0, 0}.
    const size_t first = selFirst.value_or(0);
    const size_t last = selLast.value_or(first);
    return {std::min(first, last), std::max(first, last)};
}

std::optional<size_t> PitchModel::segmentAt(double timeMs) const {
    for (size_t i = 0; i < segments.size(); ++i) {
        const PitchSegment& segment = segments[i];
        if (isUntimedControlCode(segment.code)) {
            continue;
        }
        // The range is half-open, so a zero-length segment is never hit. When segments overlap,
        // the earliest one in the list wins.
        if (segment.startMs <= timeMs && timeMs < segment.endMs()) {
            return i;
        }
    }
    return std::nullopt;
}

void PitchModel::setPitchAt(double timeMs, double hz) {
    const auto index = segmentAt(timeMs);
    if (!index) {
        return;
    }
    PitchSegment& segment = segments[*index];
    // Example: with start 100, a time of 100 gives point 0, 101 to 108 give point 1, and 109 gives
    // point 2.
    const double point = std::floor((timeMs - segment.startMs + 7) / kPitchStepMs);
    // Example: a 16 ms segment has 2 points, so a time of 115 gives point 2 and is ignored.
    if (point >= 0 && point < segment.pitchCount()) {
        segment.pitchHz[size_t(point)] = clampPitch(hz);
    }
}

void PitchModel::shiftPitch(size_t index, double deltaHz, std::optional<size_t> previous,
                            std::optional<size_t> next) {
    // A zero delta returns before any neighbour is rejoined.
    if (deltaHz == 0 || index >= segments.size()) {
        return;
    }
    PitchSegment& segment = segments[index];
    const int32_t n = segment.pitchCount();
    if (n == 0) {
        return;
    }
    // The copy is used only when it still matches the point count; after a resize the current
    // pitch is the base.
    const std::vector<double> base =
        int32_t(segment.pitchAtSelect.size()) == n ? segment.pitchAtSelect : segment.pitchHz;
    // Both sides must be mora codes, the neighbour must exist and differ from the segment, and it
    // must have points for the 30/70 % indexes.
    const auto joinable = [&](std::optional<size_t> other) {
        return isMoraCode(segment.code) && other && *other < segments.size() && *other != index &&
               isMoraCode(segments[*other].code) && segments[*other].pitchCount() > 0;
    };

    // a and b: the point indexes at 30 % and 70 % of the segment.
    const int32_t a = percentIndex(n, 30);
    // Example: 10 points give a = 3 and b = 7; a single point gives a = b = 0, so no point takes a
    // curve.
    const int32_t b = std::min(percentIndex(n, 70), n - 1);

    std::optional<JoinCurve> headCurve;
    PitchSegment* before = nullptr;
    int32_t beforeFrom = 0;
    if (joinable(previous)) {
        before = &segments[*previous];
        // The head curve runs from the previous segment's 70 % point, at its current pitch, to
        // this segment's shifted point a.
        beforeFrom = std::min(percentIndex(before->pitchCount(), 70), before->pitchCount() - 1);
        headCurve.emplace(spreadPointTime(*before, beforeFrom), before->pitchHz[beforeFrom],
                          before->endMs(), segment.startMs, spreadPointTime(segment, a),
                          base[a] + deltaHz);
    }
    std::optional<JoinCurve> tailCurve;
    PitchSegment* after = nullptr;
    int32_t afterUntil = 0;
    if (joinable(next)) {
        after = &segments[*next];
        // The tail curve ends at the next segment's 30 % point, which keeps its current pitch as
        // the curve's end knot.
        afterUntil = percentIndex(after->pitchCount(), 30);
        tailCurve.emplace(spreadPointTime(segment, b), base[b] + deltaHz, segment.endMs(),
                          after->startMs, spreadPointTime(*after, afterUntil),
                          after->pitchHz[afterUntil]);
    }

    for (int32_t i = 0; i < n; ++i) {
        double hz;
        // The tail covers the last a points, mirroring the first a points of the head.
        if (tailCurve && i >= n - a) {
            hz = (*tailCurve)(spreadPointTime(segment, i));
        } else if (headCurve && i < a) {
            hz = (*headCurve)(spreadPointTime(segment, i));
        } else {
            hz = base[i] + deltaHz;
        }
        segment.pitchHz[i] = clampPitch(hz);
    }
    if (before) {
        for (int32_t j = beforeFrom; j < before->pitchCount(); ++j) {
            // Point beforeFrom is the first knot, so it keeps its value up to clamping, and the
            // points after it follow the same curve into this segment.
            before->pitchHz[j] = clampPitch((*headCurve)(spreadPointTime(*before, j)));
        }
    }
    if (after) {
        // Point afterUntil is excluded; it is the end knot of the tail curve.
        for (int32_t j = 0; j < afterUntil; ++j) {
            after->pitchHz[j] = clampPitch((*tailCurve)(spreadPointTime(*after, j)));
        }
    }
}

bool PitchModel::sameContent(const PitchModel& other) const {
    // The four-iterator form also fails on lists of different lengths.
    return std::equal(
        segments.begin(), segments.end(), other.segments.begin(), other.segments.end(),
        [](const PitchSegment& a, const PitchSegment& b) { return a.sameContent(b); });
}

}  // namespace mirelva::pitcheditor
