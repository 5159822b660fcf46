// Turns the model back into phone lists, one phrase at a time, for resynthesis from the edited
// pitch. Durations are multiplied and pitch divided by the factors in force, the inverse of
// the scaling applied when the model was built, so the engine receives values for neutral
// settings.
#include "pitcheditor/PitchEditorState.h"
#include "synthesis/SynthesisSettings.h"

#include <algorithm>
#include <cmath>

namespace mirelva::pitcheditor {
namespace {

using namespace phonelist;
using namespace synthesis;

constexpr uint16_t kLeadPitchHz = 45;  // the pitch of the silence before a moved first segment
constexpr int32_t kClosingPause = 50;  // BP1, after a phrase that ends on a control record

// The segment's durations and pitch at speed factor v: its total × v split by the duration
// rule, and its pitch resampled to the points of that total.
void setWorkValues(PitchSegment& segment, double v) {
    const double total = segment.totalMs() * v;
    const int32_t totalMs = total >= 1e9 ? int32_t(1e9) : total > 0 ? int32_t(total) : 0;
    const SplitDuration split = splitDuration(segment, totalMs);
    segment.workHeadMs = split.headMs;
    segment.workTailMs = split.tailMs;
    const int32_t count = pitchPointCount(int64_t(split.headMs) + split.tailMs);
    segment.workPitch = resamplePitch(segment.pitchHz, size_t(count));
}

// Appends nodes to a list under construction; remembers a failed allocation.
class ListBuilder {
  public:
    PhoneNode* append(int32_t code, uint16_t durationMs, const std::vector<uint16_t>& pitch = {}) {
        if (m_failed) {
            return nullptr;
        }
        PhoneNode* node =
            makePhoneNode(code, durationMs, pitch.empty() ? nullptr : pitch.data(), pitch.size());
        if (!node) {
            m_failed = true;
            return nullptr;
        }
        if (m_last) {
            m_last->next = node;
        } else {
            m_list.reset(node);
        }
        m_last = node;
        return node;
    }

    int32_t lastCode() const { return m_last ? int32_t(m_last->phonemeCode) : -1; }
    bool failed() const { return m_failed; }
    OwnedPhoneList take() { return std::move(m_list); }

  private:
    OwnedPhoneList m_list;
    PhoneNode* m_last = nullptr;
    bool m_failed = false;
};

}  // namespace

OwnedPhoneList PitchEditorState::nextPhrase(size_t& cursor, const SettingsFactors& settings) {
    std::vector<PitchSegment>& segments = m_model.segments;
    if (cursor >= segments.size()) {
        return nullptr;
    }
    // The phrase: the longest run from the cursor that is all sounds or all other segments.
    const bool sounds = segments[cursor].code == kPhoneSound;
    size_t end = cursor;
    while (end < segments.size() && (segments[end].code == kPhoneSound) == sounds) {
        ++end;
    }

    double v = usableFactor(settings.speedFactor());
    double k = usableFactor(settings.pitchFactor());
    const auto applyControl = [&](const PitchSegment& segment) {
        if (segment.code == kPhoneSpeedControl) {
            v = usableFactor(settings.speedFactorAt(segment.param));
        } else if (segment.code == kPhonePitchControl) {
            k = usableFactor(synthesis::pitchFactor(segment.param));
        }
    };

    ListBuilder list;
    // Silence before a first segment that was moved away from 0. Later phrases take their
    // origin from their own first segment and never get it.
    {
        const PitchSegment& first = segments[cursor];
        applyControl(first);
        const double origin = cursor == 0 ? 0.0 : first.startMs * v;
        const double lead = first.startMs * v - origin;
        const uint16_t leadMs = toU16(lead);
        if (leadMs > 0) {
            const std::vector<uint16_t> pitch(size_t(pitchPointCount(leadMs)), kLeadPitchHz);
            list.append(kPhoneTimedMark, leadMs, pitch);
        }
    }

    for (size_t i = cursor; i < end; ++i) {
        PitchSegment& segment = segments[i];
        const int32_t code = segment.code;
        if (!isUntimedControlCode(code) && code != kPhoneSound) {
            setWorkValues(segment, v);
        }
        if ((code >= 0 && code <= kPhoneTimedMark) || (code >= kPhonePH0 && code <= kPhoneBP3) ||
            code == kPhoneQQ) {
            std::vector<uint16_t> pitch(segment.workPitch.size());
            for (size_t j = 0; j < pitch.size(); ++j) {
                pitch[j] = toU16(segment.workPitch[j] / k);
            }
            list.append(code, nodeDurationMs(segment.headMs * v), pitch);
            if (segment.isConsonantVowel()) {
                list.append(segment.param, nodeDurationMs(segment.tailMs * v));
            }
        } else if (code == kPhoneSound) {
            if (PhoneNode* node = list.append(code, toU16(segment.headMs))) {
                node->pitchBytes = uint32_t(segment.param);
            }
        } else if (isUntimedControlCode(code) || isControlRecordCode(code)) {
            list.append(code, toU16(segment.param));
        }
        // Other codes (only a foreign state stream holds them) give no node.
        applyControl(segment);
    }
    // A phrase never ends on a control record: the engine gets a zero-length pause after it.
    if (isControlRecordCode(list.lastCode())) {
        list.append(kClosingPause, 0);
    }
    if (list.failed()) {
        return nullptr;
    }
    cursor = end;
    return list.take();
}

}  // namespace mirelva::pitcheditor
