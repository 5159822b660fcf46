#pragma once

// Full-context labels in the Japanese HTS format (as open_jtalk prints them, without times):
//   p1^p2-p3+p4=p5/A:a1+a2+a3/B:b1-b2_b3/C:c1_c2+c3/D:d1+d2_d3/E:e1_e2!e3_e4-e5
//   /F:f1_f2#f3_f4@f5_f6|f7_f8/G:g1_g2%g3_g4_g5/H:h1_h2/I:i1-i2@i3+i4&i5-i6|i7+i8/J:j1_j2
//   /K:k1+k2-k3
// with a leading and a final "sil" and a "pau" between breath groups.

#include <vector>

#include "engine/Utterance.h"

namespace mirelva::engine {

// One label per phoneme. Phrases without word information give "xx" word fields; control and
// sound items give no phonemes. An utterance with nothing to say gives a single "sil".
std::vector<LabelPhone> makeLabels(const Utterance& utterance);

}  // namespace mirelva::engine
