#include "prosody/PitchSmooth.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace mirelva::prosody {

namespace {

// 2·⌊n ÷ 2⌋ + 1 frames for n = ⌊span ÷ period⌋.
int oddWidth(double spanMs, double periodMs) {
    const int n = int(std::min(std::floor(spanMs / periodMs), 1e6));
    return 2 * (n / 2) + 1;
}

// Voiced frames, and unvoiced runs between voiced frames that are at most maxRun long.
std::vector<char> voicingMask(const int16_t* in, int count, double maxRun) {
    std::vector<char> mask(std::size_t(count), 0);
    int first = 0;
    while (first < count && in[first] == 0)
        ++first;
    int last = count - 1;
    while (last >= first && in[last] == 0)
        --last;
    for (int i = first; i <= last;) {
        if (in[i] != 0) {
            mask[std::size_t(i++)] = 1;
            continue;
        }
        int end = i;
        while (in[end] == 0)  // stops at the voiced frame `last` at the latest
            ++end;
        if (end - i <= maxRun)
            std::fill(mask.begin() + i, mask.begin() + end, 1);
        i = end;
    }
    return mask;
}

// The value at position ⌊(width + 1) ÷ 2⌋ of the sorted width values centred on each frame, the
// contour extended by its end values. For a width of 1 that position lies past the window, so
// the frame's own value is taken.
std::vector<int16_t> median(const int16_t* in, int count, int width) {
    std::vector<int16_t> out(static_cast<std::size_t>(count));
    std::vector<int16_t> window(static_cast<std::size_t>(width));
    const int half = width / 2;
    const int position = std::min((width + 1) / 2, width - 1);
    for (int i = 0; i < count; ++i) {
        for (int t = 0; t < width; ++t)
            window[std::size_t(t)] = in[std::clamp(i - half + t, 0, count - 1)];
        std::nth_element(window.begin(), window.begin() + position, window.end());
        out[std::size_t(i)] = window[std::size_t(position)];
    }
    return out;
}

// Fills every run of zeros between the first and the last non-zero value with a line that starts
// at the value before the run and steps towards the value after it.
void interpolate(std::vector<int16_t>& work) {
    const auto first = std::find_if(work.begin(), work.end(), [](int16_t v) { return v != 0; });
    if (first == work.end())
        return;
    const auto lastIt = std::find_if(work.rbegin(), work.rend(), [](int16_t v) { return v != 0; });
    const auto start = std::size_t(first - work.begin());
    const std::size_t end = work.size() - std::size_t(lastIt - work.rbegin());  // one past
    for (std::size_t i = start; i < end;) {
        if (work[i] != 0) {
            ++i;
            continue;
        }
        std::size_t next = i;
        while (work[next] == 0)
            ++next;
        const int length = int(next - i);
        const int v0 = work[i - 1];
        const int v1 = work[next];
        const auto step = float(double(v1 - v0) / length);
        for (int k = 0; k < length; ++k)
            work[i + std::size_t(k)] = int16_t(int(float(v0) + step * float(k)));
        i = next;
    }
}

// Each frame of work[start … start + length) becomes the mean of the positive values among the
// width values centred on it within the run, the run extended by its end values.
void smoothRun(std::vector<int16_t>& work, int start, int length, int width) {
    const std::vector<int16_t> run(work.begin() + start, work.begin() + start + length);
    const int half = width / 2;
    for (int i = 0; i < length; ++i) {
        long sum = 0;
        long n = 0;
        for (int t = i - half; t <= i + half; ++t) {
            const int v = run[std::size_t(std::clamp(t, 0, length - 1))];
            if (v > 0) {
                sum += v;
                ++n;
            }
        }
        work[std::size_t(start + i)] = int16_t(n > 0 ? sum / n : 0);
    }
}

}  // namespace

int psmooth(const int16_t* in, int count, double periodMs, int16_t* out, double maxGapMs) {
    if (count <= 0 || !in || !out)
        return 0;
    if (!(periodMs > 0)) {  // no frame grid to size the filters by
        std::copy(in, in + count, out);
        return 0;
    }
    const int medianWidth = oddWidth(100, periodMs);
    const int smoothWidth = oddWidth(200, periodMs);
    const double maxGapFrames = std::trunc(maxGapMs / periodMs);

    const std::vector<char> mask = voicingMask(in, count, std::max(1.0, maxGapFrames));
    std::vector<int16_t> work = median(in, count, medianWidth);
    interpolate(work);

    // A run grows over voiced frames (and over a frame that starts it); an unvoiced frame after a
    // run closes it and is left out.
    int run = 0;
    for (int j = 0; j < count; ++j) {
        if (mask[std::size_t(j)] || run == 0) {
            ++run;
        } else {
            smoothRun(work, j - run, run, smoothWidth);
            run = 0;
        }
    }
    if (run > 0)
        smoothRun(work, count - run, run, smoothWidth);

    for (int i = 0; i < count; ++i)
        out[i] = mask[std::size_t(i)] ? work[std::size_t(i)] : int16_t(0);
    return 0;
}

}  // namespace mirelva::prosody
