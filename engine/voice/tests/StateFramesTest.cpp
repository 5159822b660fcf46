#include "engine/voice/StateFrames.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace mirelva::engine {
namespace {

struct SplitCase {
    std::vector<size_t> model;
    int frames;
    std::vector<size_t> expected;
};

TEST(StateFrames, Split) {
    const SplitCase cases[] = {
        {{2, 3, 10, 4, 1}, 20, {2, 3, 10, 4, 1}},  // the model's own total gives it back
        {{2, 3, 10, 4, 1}, 0, {0, 0, 0, 0, 0}},
        {{2, 3, 10, 4, 1}, -3, {0, 0, 0, 0, 0}},
        {{2, 3, 10, 4, 1}, 1, {0, 0, 1, 0, 0}},  // the longest state
        {{2, 3, 10, 4, 1}, 3, {0, 1, 1, 1, 0}},
        {{2, 2, 2, 2, 2}, 2, {1, 1, 0, 0, 0}},     // ties: earlier first
        {{2, 3, 10, 4, 1}, 5, {1, 1, 1, 1, 1}},    // one frame per state
        {{2, 3, 10, 4, 1}, 10, {1, 2, 4, 2, 1}},   // 5 above one frame: 1/3, 2/3, 3, 1, 0
        {{1, 1, 1, 1, 1}, 12, {3, 3, 2, 2, 2}},    // no weights: even shares
        {{2, 3, 10, 4, 1}, 40, {3, 6, 22, 8, 1}},  // 35 above one frame, weights 1:2:9:3:0
    };
    for (const SplitCase& c : cases) {
        std::vector<size_t> out(c.model.size(), 99);
        splitFramesOverStates(c.model.data(), c.model.size(), c.frames, out.data());
        const size_t sum = std::accumulate(out.begin(), out.end(), size_t{0});
        EXPECT_EQ(sum, static_cast<size_t>(std::max(c.frames, 0))) << c.frames;
        EXPECT_EQ(out, c.expected) << c.frames;
    }
}

}  // namespace
}  // namespace mirelva::engine
