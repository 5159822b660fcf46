#include "prosody/VoiceActivityDetector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace mirelva::prosody {

namespace {

constexpr int kQuietestDb = -99;
constexpr int kLowestFloorDb = -65;
constexpr int kStartMarginDb = 13;
constexpr int kExtendMarginDb = 2;
constexpr std::size_t kMaxSegments = 64;

// Frame energy relative to full scale, truncated to whole dB, at least −99 dB.
int frameDb(const int16_t* x, std::size_t length) {
    double sum = 0.0;
    for (std::size_t i = 0; i < length; ++i)
        sum += double(x[i]) * x[i];
    if (sum == 0.0)
        return kQuietestDb;
    const int db = static_cast<int>(10.0 * std::log10(sum / (double(length) * 1073741824.0)));
    return std::max(db, kQuietestDb);
}

// A recording may begin with a click or a settling DC step: a long one-signed run within its
// first millisecond. A run begins at each sign change (and at the first non-zero sample) and is
// counted only once the next sign change ends it; the longest run of the first 200 ms is
// flattened when it starts within the first millisecond.
void repairOnset(int rate, std::vector<int16_t>& x) {
    const std::size_t scan = std::min(x.size(), std::size_t((rate + 999) / 1000) * 200);
    int previousSign = 0;
    bool inRun = false;
    std::size_t runStart = 0;
    std::size_t runLength = 0;
    bool found = false;
    std::size_t bestStart = 0;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < scan; ++i) {
        const int sign = (x[i] > 0) - (x[i] < 0);
        if (sign != 0 && sign != previousSign) {
            if (inRun && (!found || runLength > bestLength)) {
                found = true;
                bestStart = runStart;
                bestLength = runLength;
            }
            inRun = true;
            runStart = i;
            runLength = 0;
            previousSign = sign;
        } else if (inRun && (sign != 0 || runLength > 0)) {
            ++runLength;
        }
    }
    if (!found || bestLength >= scan || bestStart >= std::size_t(rate / 1000))
        return;
    static constexpr int16_t kPattern[3] = {-1, 0, 1};
    for (std::size_t i = bestStart; i < bestStart + bestLength; ++i)
        x[i] = kPattern[i % 3];
}

// Removes half of a clear DC offset (a mean beyond ±128) from a recording that is not near full
// scale.
void removeOffset(std::vector<int16_t>& x) {
    if (x.empty())
        return;
    int peak = 0;
    long long sum = 0;
    for (int16_t v : x) {
        peak = std::max(peak, std::abs(int(v)));
        sum += v;
    }
    const double mean = double(sum) / double(x.size());
    if (peak >= 16385 || std::abs(mean) <= 128.0)
        return;
    const int half = static_cast<int>(mean / 2.0);
    for (int16_t& v : x)
        v = static_cast<int16_t>(v - half);
}

}  // namespace

bool vad::searchSegments(int rate, const int16_t* samples, std::size_t count, std::size_t* s0,
                         std::size_t* length) {
    *s0 = 0;
    *length = 0;
    if (rate < 1000 || (!samples && count != 0))
        return false;
    const std::size_t frameLength = std::size_t(rate / 1000) * 30;
    const std::size_t step = frameLength / 2;

    std::vector<int> db;
    for (std::size_t p = 0; p + frameLength <= count; p += step)
        db.push_back(frameDb(samples + p, frameLength));
    const std::size_t frames = db.size();
    if (frames >= count / step)
        return false;

    // Noise floor: from the quietest bin up to where 1/15 of the frames lie, then the most
    // populated bin from five bins louder than that down to the quietest.
    std::array<std::size_t, 100> histogram{};
    for (int e : db)
        ++histogram[std::size_t(-e)];
    int j = 0;
    std::size_t total = 0;
    for (int k = 99; k >= 0; --k) {
        total += histogram[k];
        if (total >= frames / 15) {
            j = k;
            break;
        }
    }
    int b = 99;
    for (int k = 98; k >= std::max(j - 5, 0); --k) {
        if (histogram[k] > histogram[b])
            b = k;
    }
    const int floorDb = std::max(-b, kLowestFloorDb);
    const int startDb = floorDb + kStartMarginDb;
    const int extendDb = floorDb + kExtendMarginDb;

    struct Segment {
        std::size_t start;
        std::size_t end;
    };
    std::vector<Segment> segments;
    bool open = false;
    std::size_t start = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        if (!open && db[k] > startDb) {
            open = true;
            start = k;
        } else if (open && db[k] <= startDb) {
            open = false;
            segments.push_back({start, k - 1});
            if (segments.size() >= kMaxSegments)
                return false;
        }
    }
    if (open)
        segments.push_back({start, frames - 1});

    // Widen every segment to the neighbouring frames above floor + 2 dB.
    std::vector<Segment> kept;
    for (Segment segment : segments) {
        while (segment.start > 0 && db[segment.start - 1] >= extendDb)
            --segment.start;
        while (segment.end + 1 < frames && db[segment.end + 1] >= extendDb)
            ++segment.end;
        if (kept.empty() || kept.back().start != segment.start)
            kept.push_back(segment);
    }
    if (kept.empty())
        return true;
    *s0 = step * kept.front().start;
    *length = step * kept.back().end - *s0 + 1;
    return true;
}

namespace {

bool detectSection(int rate, const int16_t* samples, std::size_t count, std::size_t* start,
                   std::size_t* end) {
    std::vector<int16_t> signal(samples, samples + count);
    repairOnset(rate, signal);
    removeOffset(signal);

    std::size_t s0 = 0;
    std::size_t length = 0;
    if (!vad::searchSegments(rate, signal.data(), count, &s0, &length))
        return false;

    // The reversed search finds the end of a slowly fading last word from its own side.
    std::reverse(signal.begin(), signal.end());
    std::size_t r0 = 0;
    std::size_t reversedLength = 0;
    std::size_t last = s0 + length;
    if (vad::searchSegments(rate, signal.data(), count, &r0, &reversedLength) && r0 > 0)
        last = std::max(last, count - r0);
    *start = s0;
    *end = last;
    return true;
}

}  // namespace

bool VoiceActivityDetector::detect(int rate, const int16_t* samples, std::size_t count,
                                   std::size_t* start, std::size_t* end) {
    if (!start || !end || (!samples && count != 0))
        return false;
    try {
        return detectSection(rate, samples, count, start, end);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace mirelva::prosody
