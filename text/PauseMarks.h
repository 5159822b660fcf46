#pragma once

#include <string>
#include <string_view>

namespace mirelva::text {

// The pause mark for a length: "＠" and the length in tens of milliseconds, at least two
// full-width digits (800 ms gives "＠８０", 50 ms "＠０５").
std::u16string pauseMark(int lengthMs);

// Marks the pauses in an analysed string. A sentence end "．" gets the sentence-end mark just
// before it unless a "＠" appeared since the previous "．" (that sentence already has its
// pause). Every "，" is then preceded by the comma mark, even one that already has a mark.
std::u16string insertPauseMarks(std::u16string_view analysed, int pauseKutenMs, int pauseToutenMs);

}  // namespace mirelva::text
