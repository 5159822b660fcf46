/*
 * Converts between the pitch editor's pixels and its data: time runs at 44.1 frames per ms against
 * horizontal pixels, and pitch in Hz against a vertical axis laid out as note rows, linear Hz or
 * log Hz, each scaled by the row height s. The free axis functions work before scrolling.
 * ViewGeometry adds the edit area's origin and scroll offsets, and the bar, box and hit-test
 * helpers build on it. Zoom helpers return the new scale together with which zoom buttons stay
 * usable. The fit and centring helpers choose a row height or scroll from the model's pitch
 * points, and ruler texts, labels and fills are derived from ms values and segment codes.
 */
#include "pitcheditor/ViewMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mirelva::pitcheditor {
namespace {

// Rows: consonant codes 7-36; columns: vowel codes 0-6 (A I U E O, devoiced i u).
const char* const kMoraKana[30][7] = {
    {"ら", "り", "る", "れ", "ろ", "り", "る"},
    {"りゃ", "りぃ", "りゅ", "りぇ", "りょ", "りぃ", "りゅ"},
    {"わ", "うぃ", "う", "うぇ", "うぉ", "うぃ", "う"},
    {"や", "い", "ゆ", "いぇ", "よ", "い", "ゆ"},
    {"な", "に", "ぬ", "ね", "の", "に", "ぬ"},
    {"にゃ", "にぃ", "にゅ", "にぇ", "にょ", "にぃ", "にゅ"},
    {"ま", "み", "む", "め", "も", "み", "む"},
    {"みゃ", "みぃ", "みゅ", "みぇ", "みょ", "みぃ", "みゅ"},
    {"が", "ぎ", "ぐ", "げ", "ご", "ぎ", "ぐ"},
    {"ゃ", "ぃ", "ゅ", "ぇ", "ょ", "ぃ", "ゅ"},
    {"ざ", "じ", "ず", "ぜ", "ぞ", "じ", "ず"},
    {"じゃ", "じ", "じゅ", "じぇ", "じょ", "じ", "じゅ"},
    {"ば", "び", "ぶ", "べ", "ぼ", "びぃ", "ぶゅ"},
    {"びゃ", "びぃ", "びゅ", "びぇ", "びょ", "びぃ", "びゅ"},
    {"だ", "でぃ", "づ", "で", "ど", "でぃ", "どぅ"},
    {"ぢゃ", "ぢぃ", "でゅ", "ぢぇ", "ぢょ", "ぢぃ", "ぢゅ"},
    {"が", "ぎ", "ぐ", "げ", "ご", "ぎ", "ぐ"},
    {"ぎゃ", "ぎぃ", "ぎゅ", "ぎぇ", "ぎょ", "ぎぃ", "ぎゅ"},
    {"ふぁ", "ふぃ", "ふ", "ふぇ", "ふぉ", "ふぃ", "ふ"},
    {"ひゃ", "ひぃ", "ひゅ", "ひぇ", "ひょ", "ひぃ", "ひゅ"},
    {"きゃ", "きぃ", "きゅ", "きぇ", "きょ", "きぃ", "きゅ"},
    {"た", "てぃ", "つ", "て", "と", "てぃ", "とぅ"},
    {"ぴゃ", "ぴぃ", "ぴゅ", "ぴぇ", "ぴょ", "ぴぃ", "ぴゅ"},
    {"は", "ひ", "ふ", "へ", "ほ", "ひ", "ふ"},
    {"さ", "し", "す", "せ", "そ", "し", "す"},
    {"しゃ", "し", "しゅ", "しぇ", "しょ", "し", "しゅ"},
    {"ちゃ", "ち", "ちゅ", "ちぇ", "ちょ", "ち", "ちゅ"},
    {"つぁ", "つぃ", "つ", "つぇ", "つぉ", "つぃ", "つ"},
    {"か", "き", "く", "け", "こ", "き", "く"},
    {"ぱ", "ぴ", "ぷ", "ぺ", "ぽ", "ぴ", "ぷ"},
};
const char* const kVowelKana[7] = {"あ", "い", "う", "え", "お", "い", "う"};

// Codes 0-40 count as morae for fill and hit testing.
bool isMora(int32_t code) {
    return code >= 0 && code <= 40;
}
bool isPause(int32_t code) {
    return code >= 47 && code <= 52;
}
// Non-verbal sound segments; params from kFixedSoundBase up are fixed sounds numbered from zero.
constexpr int32_t kSoundCode = 54;
constexpr int32_t kSentenceEndCode = 63;
constexpr int32_t kFixedSoundBase = 1024;

// log10 of a value rounded to single precision, as the log axis span uses it.
double logTerm(double value, int rowHeight) {
    return double(float(std::log10(value) * rowHeight / 0.04));
}

}  // namespace

// 440 Hz maps to 69 and each doubling adds 12, so 220 Hz gives 57.
double noteOfHz(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

double axisYOfHz(AxisMode mode, double hz, int rowHeight) {
    const double s = rowHeight;
    switch (mode) {
        case AxisMode::Note:
            // One row per semitone, measured to the row's middle. Example: 440 Hz is note 69, so
            // at s = 20 it lies at (81 − 69)·20 + 10 = 250. Higher notes get smaller y.
            return (81.0 - noteOfHz(hz)) * s + s / 2.0;
        case AxisMode::Linear:
            // Four Hz per row, with 880 Hz at y 0. Example: at s = 20, 440 Hz lies at 4400 − 2200
            // = 2200.
            return 220.0 * s - hz * s / 4.0;
        case AxisMode::Log:
            // 0.04 decades per row, with 880 Hz at y 0; y grows as the pitch falls.
            return (std::log10(880.0) - std::log10(hz)) * s / 0.04;
    }
    return 0;
}

double hzOfAxisY(AxisMode mode, double y, int rowHeight) {
    const double s = rowHeight;
    // Stays the default only for a mode outside the enum. Every result is clamped, so a y beyond
    // the axis ends maps to the nearest pitch limit.
    double hz = kDefaultPitchHz;
    switch (mode) {
        case AxisMode::Note:
            // Inverts the Note formula: (y − s/2)/s is the row count from the top, and 81 minus it
            // is the note number.
            hz = 440.0 * std::pow(2.0, (81.0 - (y - s / 2.0) / s - 69.0) / 12.0);
            break;
        case AxisMode::Linear:
            hz = (220.0 * s - y) * 4.0 / s;
            break;
        case AxisMode::Log:
            hz = std::pow(10.0, std::log10(880.0) - y * 0.04 / s);
            break;
    }
    return std::clamp(hz, kMinPitchHz, kMaxPitchHz);
}

int axisSpan(AxisMode mode, int rowHeight) {
    switch (mode) {
        case AxisMode::Note:
            return 54 * rowHeight;
        case AxisMode::Linear:
            // 840/4 = 210 rows, rounded to whole pixels.
            return int(std::lround(840.0 * rowHeight / 4.0));
        case AxisMode::Log:
            // Both ends pass through logTerm, so the height is a difference of two
            // single-precision values, truncated toward zero by int().
            return int(logTerm(880.0, rowHeight) - logTerm(40.0, rowHeight));
    }
    return 0;
}

int verticalScrollMax(AxisMode mode, int rowHeight, int areaHeight) {
    // Example: Note axis, s = 20, area 401: 1080 − 400 = 680. An area taller than the axis gives
    // 0.
    return std::max(0, axisSpan(mode, rowHeight) - evenHeight(areaHeight));
}

int64_t frameOfMs(double ms) {
    // Rounds half up: 100 ms gives 4410, and 0.01 ms gives ⌊0.941⌋ = 0.
    return int64_t(std::floor(ms * 44.1 + 0.5));
}
double msOfFrame(double frame) {
    return frame / 44.1;
}

int64_t maxFramesPerPixel(uint64_t frameCount) {
    // Example: 100000 frames give a limit of 500, and doubling stops at 256 because 512 exceeds
    // it. Under 400 frames the limit is below 2 and the result stays 1.
    const uint64_t limit = frameCount / 200;
    int64_t p = 1;
    while (uint64_t(p) * 2 <= limit) {
        p *= 2;
    }
    return p;
}

ZoomState timeZoomState(double framesPerPixel, int64_t maxFpp) {
    // Zoom out is offered only while one more doubling stays within the maximum, zoom in only
    // while the scale is above 1, matching the tests in the two functions below.
    return {framesPerPixel, framesPerPixel * 2 <= double(maxFpp), framesPerPixel > 1};
}

ZoomState zoomTimeOut(double framesPerPixel, int64_t maxFpp) {
    // A refused doubling leaves the scale unchanged but still recomputes the button state.
    if (framesPerPixel * 2 <= double(maxFpp)) {
        framesPerPixel *= 2;
    }
    return timeZoomState(framesPerPixel, maxFpp);
}

ZoomState zoomTimeIn(double framesPerPixel, int64_t maxFpp) {
    // A scale below 2 lands on 1 rather than a fraction.
    framesPerPixel = std::max(1.0, framesPerPixel / 2);
    return timeZoomState(framesPerPixel, maxFpp);
}

RowHeightState zoomPitchIn(int rowHeight) {
    // Example: 18 gives 20 with zoom in now off; zoom out is always left on.
    const int s = std::min(rowHeight + 2, kMaxRowHeight);
    return {s, true, s < kMaxRowHeight};
}

RowHeightState zoomPitchOut(int rowHeight) {
    // Example: 5 gives 3, and zoom out turns off because 3 is not above kMinFitRowHeight; 2 or 1
    // gives 1. Zoom in is always left on.
    const int s = rowHeight < 3 ? 1 : rowHeight - 2;
    return {s, s > kMinFitRowHeight, true};
}

namespace {

// The lowest and highest voiced pitch of the model's timed segments.
std::optional<std::pair<double, double>> voicedPitchRange(const PitchModel& model) {
    std::optional<std::pair<double, double>> range;
    for (const PitchSegment& segment : model.segments) {
        if (isUntimedControlCode(segment.code)) {
            continue;
        }
        for (double hz : segment.pitchHz) {
            // The negated test skips NaN and negative values along with zeros.
            if (!(hz > 0)) {
                continue;  // unvoiced: no pitch to show
            }
            // The first voiced point seeds both ends; a model with none leaves the optional empty.
            if (!range) {
                range.emplace(hz, hz);
            }
            range->first = std::min(range->first, hz);
            range->second = std::max(range->second, hz);
        }
    }
    return range;
}

}  // namespace

std::optional<RowHeightState> fitRowHeight(const PitchModel& model, AxisMode mode, int areaHeight) {
    const std::optional<std::pair<double, double>> range = voicedPitchRange(model);
    if (!range) {
        return std::nullopt;
    }
    const auto [low, high] = *range;
    const int height = evenHeight(areaHeight);
    // Largest s first, so the first fit is the closest zoom. Example: Note axis, 220-440 Hz, a
    // 200-pixel area: the span is 12·s, which first fits at s = 16 (192), giving {16, true, true}.
    for (int s = kMaxRowHeight; s >= kMinFitRowHeight; --s) {
        if (axisYOfHz(mode, low, s) - axisYOfHz(mode, high, s) <= height) {
            return RowHeightState{s, s > kMinFitRowHeight, s < kMaxRowHeight};
        }
    }
    // Even s = kMinFitRowHeight is too tall for the range.
    return std::nullopt;
}

std::optional<int> rangeCentringScroll(const PitchModel& model, AxisMode mode, int rowHeight,
                                       int areaHeight) {
    const std::optional<std::pair<double, double>> range = voicedPitchRange(model);
    if (!range) {
        return std::nullopt;
    }
    const double middle =
        (axisYOfHz(mode, range->first, rowHeight) + axisYOfHz(mode, range->second, rowHeight)) / 2;
    // int() truncates the middle, and the result is floored at 0, so a range near the axis top
    // never asks for a negative scroll.
    return std::max(0, int(middle) - evenHeight(areaHeight) / 2);
}

double meanPitch(const std::vector<double>& pitch) {
    if (pitch.empty()) {
        return kDefaultPitchHz;
    }
    double sum = 0;
    for (double hz : pitch) {
        // Unvoiced points count as the minimum pitch: {440, 0} averages to (440 + kMinPitchHz)/2.
        sum += hz > 0 ? hz : kMinPitchHz;
    }
    return sum / double(pitch.size());
}

std::optional<int> centringScroll(const PitchModel& model, AxisMode mode, int rowHeight,
                                  int areaHeight) {
    for (const PitchSegment& segment : model.segments) {
        // Pauses (47-52) carry no voice: read back from a state stream their points sit at the
        // lowest pitch, which would put the view below the sentence.
        if (isUntimedControlCode(segment.code) || (segment.code >= 47 && segment.code <= 52)) {
            continue;
        }
        // A segment without any voiced point has nothing to centre on.
        if (!segment.pitchHz.empty() && std::none_of(segment.pitchHz.begin(), segment.pitchHz.end(),
                                                     [](double hz) { return hz != 0; })) {
            continue;
        }
        // An empty pitch list is not skipped above and centres on kDefaultPitchHz.
        const double mean = meanPitch(segment.pitchHz);
        const int y = int(axisYOfHz(mode, mean, rowHeight));
        // A y of exactly 0 after truncation yields nothing rather than a scroll.
        if (y == 0) {
            return std::nullopt;
        }
        // Unlike rangeCentringScroll this is not floored at 0, so a high mean can give a negative
        // scroll.
        return y - evenHeight(areaHeight) / 2;
    }
    return std::nullopt;
}

std::string formatFramePosition(int64_t frames, double sampleRate) {
    // Uses the given sample rate, not the view's 44.1 frames per ms.
    const double ms = double(frames) * 1000.0 / sampleRate;
    // Example at 44100: 3109050 frames are 70500 ms, 70 whole seconds, written 1m10s500.00ms.
    // Seconds print even when 0 once minutes are non-zero.
    const long wholeSeconds = long(std::floor(ms / 1000.0));
    const long minutes = wholeSeconds / 60;
    const long seconds = wholeSeconds % 60;
    const double rest = ms - double(wholeSeconds) * 1000.0;
    char text[64];
    if (minutes != 0) {
        std::snprintf(text, sizeof text, "%ldm%lds%4.2fms", minutes, seconds, rest);
    } else if (seconds != 0) {
        std::snprintf(text, sizeof text, "%lds%4.2fms", seconds, rest);
    } else {
        std::snprintf(text, sizeof text, "%4.2fms", rest);
    }
    return text;
}

std::string formatTickLabel(double ms) {
    if (std::fabs(ms) < 1e-9) {
        return "0";
    }
    // The 1e-9 nudge keeps a step sum such as 1999.9999999 ms from dropping to 1 s.
    const long wholeSeconds = long(std::floor(ms / 1000.0 + 1e-9));
    const long minutes = wholeSeconds / 60;
    const long seconds = wholeSeconds % 60;
    double rest = ms - double(wholeSeconds) * 1000.0;
    // Clears the float residue left after subtracting whole seconds.
    if (std::fabs(rest) < 1e-6) {
        rest = 0;
    }
    std::string out;
    char text[32];
    // Each part is written only when non-zero: 70000 ms gives 1m10s, 60000 gives 1m, 500 gives
    // 500ms.
    if (minutes != 0) {
        std::snprintf(text, sizeof text, "%ldm", minutes);
        out += text;
    }
    if (seconds != 0) {
        std::snprintf(text, sizeof text, "%lds", seconds);
        out += text;
    }
    if (rest != 0) {
        const double whole = std::round(rest);
        // Whole ms print without decimals, others with two: 0.5 gives 0.50ms.
        if (std::fabs(rest - whole) < 1e-6) {
            std::snprintf(text, sizeof text, "%ldms", long(whole));
        } else {
            std::snprintf(text, sizeof text, "%4.2fms", rest);
        }
        out += text;
    }
    return out;
}

double tickStepMs(double framesPerPixel, int minPixels) {
    static const double kSteps[] = {0.1,   0.2,   0.5,   1,      2,      5,      10,      20,
                                    50,    100,   200,   500,    1000,   2000,   5000,    10000,
                                    15000, 30000, 60000, 120000, 300000, 600000, 1800000, 3600000};
    // Example: 441 frames per pixel is 10 ms per pixel. With minPixels 50, the first step at least
    // 50 pixels wide is 500 ms.
    const double msPerPixel = framesPerPixel / 44.1;
    for (double step : kSteps) {
        if (step / msPerPixel >= minPixels) {
            return step;
        }
    }
    // A scale too coarse for every step falls back to the largest step.
    return kSteps[sizeof kSteps / sizeof kSteps[0] - 1];
}

std::string segmentLabel(int32_t code, int32_t param,
                         const std::function<std::string(int)>& soundName) {
    if (isConsonantCode(code)) {
        // Rows start at code 7 and columns follow the param; a param outside 0-6 gives no label.
        if (param >= 0 && param <= 6) {
            return kMoraKana[code - 7][param];
        }
        return {};
    }
    if (code >= 0 && code <= 6) {
        return kVowelKana[code];
    }
    switch (code) {
        case 37:
            return "ん";
        case 38:
            return "っ";
        case 39:
            return "ー";
        case 49:
        case 50:
        case 51:
        case 52:
            return "ポーズ";
        case kSentenceEndCode:
            return "文末";
        default:
            break;
    }
    if (code == kSoundCode) {
        char text[64];
        // Fixed sounds are numbered from kFixedSoundBase: param 1030 is written 定型音:6.
        if (param < kFixedSoundBase) {
            if (soundName) {
                return "非言語:" + soundName(param);
            }
            // Without a callback the number stands in the label.
            std::snprintf(text, sizeof text, "非言語:%d", param);
        } else {
            std::snprintf(text, sizeof text, "定型音:%d", param - kFixedSoundBase);
        }
        return text;
    }
    return {};
}

std::optional<Rgb> segmentFill(int32_t code, bool selected) {
    // Codes outside these four groups get nothing, which segmentBox takes as not drawn.
    if (isMora(code)) {
        return selected ? Rgb{255, 128, 0} : Rgb{240, 60, 60};
    }
    if (isPause(code)) {
        return selected ? Rgb{0, 255, 128} : Rgb{60, 240, 60};
    }
    if (code == kSoundCode) {
        return selected ? Rgb{128, 128, 255} : Rgb{192, 192, 224};
    }
    if (code == kSentenceEndCode) {
        return selected ? Rgb{0, 128, 255} : Rgb{60, 60, 240};
    }
    return std::nullopt;
}

double ViewGeometry::xOfFrame(double frame) const {
    // hScroll is in pixels, so it is scaled to frames before the subtraction. Example: left 50,
    // 44.1 frames per pixel, no scroll: frame 4410 (100 ms) lands at x 150.
    return areaLeft + (frame - hScroll * framesPerPixel) / framesPerPixel;
}

double ViewGeometry::frameOfX(double x) const {
    // Exact inverse of xOfFrame.
    return (x - areaLeft) * framesPerPixel + hScroll * framesPerPixel;
}

double ViewGeometry::yOfHz(double hz) const {
    return areaTop + axisYOfHz(axis, hz, rowHeight) - vScroll;
}

double ViewGeometry::hzOfY(double y) const {
    // The result is clamped by hzOfAxisY.
    return hzOfAxisY(axis, y - areaTop + vScroll, rowHeight);
}

double ViewGeometry::msOfContentX(double contentX) const {
    // The input already includes the scroll, so no areaLeft or hScroll term applies.
    return msOfFrame(contentX * framesPerPixel);
}

double barY(const PitchSegment& segment, const ViewGeometry& view) {
    // Floored to whole pixels; hitTest measures against this same line.
    return std::floor(view.yOfHz(meanPitch(segment.pitchHz)));
}

std::optional<Box> segmentBox(const PitchSegment& segment, const ViewGeometry& view,
                              double labelWidth) {
    const int32_t code = segment.code;
    if (!segmentFill(code, false)) {
        return std::nullopt;
    }
    // xOfMs rounds to whole frames first, so box edges follow frameOfMs rounding.
    const double left = view.xOfMs(segment.startMs);
    if (code == kSoundCode) {
        // Sound boxes ignore pitch: they are a fixed 20-pixel strip from 30 to 10 pixels above the
        // area's middle.
        const double middle = view.middleY();
        return Box{left, middle - 30, view.xOfMs(segment.endMs()), middle - 10};
    }
    const double f = barY(segment, view);
    // A sentence end ignores its duration and is sized by its label.
    const double right =
        code == kSentenceEndCode ? left + labelWidth + 16 : view.xOfMs(segment.endMs());
    return Box{left, f - 10, right, f + 10};
}

Hit hitTest(const PitchModel& model, const ViewGeometry& view, double x, double y) {
    for (size_t i = 0; i < model.segments.size(); ++i) {
        const PitchSegment& segment = model.segments[i];
        const int32_t code = segment.code;
        const double left = view.xOfMs(segment.startMs);
        const double right = view.xOfMs(segment.endMs());
        // The 1-pixel margins at each end are left to the end tests below.
        const bool inside = x > left + 1 && x < right - 1;
        if (isMora(code) || isPause(code)) {
            const double dy = std::fabs(y - barY(segment, view));
            // The edge band is tested before the body. Example: with the mean at y 270, y 261
            // gives PitchEdge and y 262 gives Body.
            if (inside && dy > 8 && dy <= 10) {
                return {HitKind::PitchEdge, i};
            }
            if (inside && dy <= 8) {
                return {HitKind::Body, i};
            }
            // Right end is tested before left end, and list order decides between neighbours.
            // Example: where one mora ends at x 250 and the next starts there, a press at 250
            // returns the earlier one's RightEnd.
            if (std::fabs(x - right) <= 1 && dy <= 10) {
                return {HitKind::RightEnd, i};
            }
            if (std::fabs(x - left) <= 1 && dy <= 10) {
                return {HitKind::LeftEnd, i};
            }
        } else if (code == kSoundCode) {
            // Same strip as segmentBox's sound box, whose middle line is middleY − 20.
            if (inside && std::fabs(y - (view.middleY() - 20)) <= 8) {
                return {HitKind::Body, i};
            }
        } else if (code == kSentenceEndCode) {
            const double dy = std::fabs(y - barY(segment, view));
            // A fixed 1-47 pixels from the left edge, independent of the label width segmentBox
            // uses.
            if (x - left >= 1 && x - left <= 47 && dy <= 8) {
                return {HitKind::Body, i};
            }
        }
    }
    // Nothing matched: kind None, index 0.
    return {};
}

}  // namespace mirelva::pitcheditor
