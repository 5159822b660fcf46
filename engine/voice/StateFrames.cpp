/*
 * Shares a label's forced frame count over its states. When there are too few frames, one frame
 * each goes to the states the model holds longest. Otherwise every state gets one frame and the
 * rest is shared in proportion to the model's durations above one frame, with leftover frames
 * going to the largest remainders.
 */
#include "engine/voice/StateFrames.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace mirelva::engine {

void splitFramesOverStates(const size_t* model, size_t states, int frames, size_t* out) {
    std::fill(out, out + states, size_t{0});
    if (frames <= 0 || states == 0) {
        return;
    }
    const size_t total = static_cast<size_t>(frames);
    std::vector<size_t> order(states);
    std::iota(order.begin(), order.end(), size_t{0});
    if (total < states) {
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return model[a] > model[b]; });
        for (size_t i = 0; i < total; ++i) {
            out[order[i]] = 1;
        }
        return;
    }
    // One frame each, then the rest by the model's durations above one frame.
    std::vector<size_t> weight(states);
    size_t weightSum = 0;
    for (size_t s = 0; s < states; ++s) {
        weight[s] = model[s] > 1 ? model[s] - 1 : 0;
        weightSum += weight[s];
    }
    // When every model duration is at most one frame, all weights are zero, so the rest is shared
    // equally instead.
    if (weightSum == 0) {
        std::fill(weight.begin(), weight.end(), size_t{1});
        weightSum = states;
    }
    const size_t rest = total - states;
    std::vector<size_t> remainder(states);
    size_t given = 0;
    for (size_t s = 0; s < states; ++s) {
        const unsigned long long share = static_cast<unsigned long long>(rest) * weight[s];
        // Example: model {3,5,2} with 13 frames gives weights {2,4,1}, rest 10 and shares 20, 40,
        // 10, so out is {3,6,2} with remainders {6,5,3}; the two missing frames go to states 0 and
        // 1, giving {4,7,2}.
        out[s] = 1 + static_cast<size_t>(share / weightSum);
        remainder[s] = static_cast<size_t>(share % weightSum);
        given += out[s];
    }
    // Fewer than `states` frames are still missing here, since the remainders sum to less than
    // states times weightSum; they go one each by largest remainder, earlier state first on a tie.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return remainder[a] > remainder[b]; });
    for (size_t i = 0; given < total; ++i) {
        ++out[order[i]];
        ++given;
    }
}

}  // namespace mirelva::engine
