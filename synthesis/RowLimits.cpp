/*
 * Enforces the limits on the number of sentence rows and on the length of one row, showing the
 * refusal through the prompter.
 */
#include "synthesis/RowLimits.h"

#include "platform/Prompter.h"

namespace mirelva::synthesis {

std::string rowLimitMessage() {
    return "文字入力欄は" + std::to_string(kMaxRows) + "個以上は作成できません";
}

std::string rowTextTooLongMessage() {
    return "1800文字以上の文章は取り扱えません。";
}

bool checkRowsCanBeAdded(size_t current, size_t adding, platform::Prompter& prompter) {
    // Testing `current <= kMaxRows` first keeps the subtraction from wrapping. For example, with
    // 4090 rows, adding 6 passes and adding 7 fails.
    if (current <= kMaxRows && adding <= kMaxRows - current) {
        return true;
    }
    prompter.message(rowLimitMessage());
    return false;
}

bool checkRowTextLength(const std::u16string& text, platform::Prompter& prompter) {
    if (text.size() <= kMaxRowChars) {
        return true;
    }
    prompter.message(rowTextTooLongMessage());
    return false;
}

}  // namespace mirelva::synthesis
