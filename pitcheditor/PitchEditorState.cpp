#include "pitcheditor/PitchEditorState.h"

#include "synthesis/SynthesisSettings.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <cmath>

namespace mirelva::pitcheditor {
namespace {

using namespace phonelist;
using namespace synthesis;

// The current pitch block of a phone list walk: the pitch array of the last node that had one
// and the time at which that node started.
struct PitchBlock {
    const uint16_t* values = nullptr;
    size_t count = 0;
    int64_t startMs = 0;

    // The block's value at `timeMs`, held at its last element; 440 Hz before any block.
    double at(int64_t timeMs) const {
        if (!values || count == 0) {
            return kDefaultPitchHz;
        }
        const int64_t index = std::max<int64_t>(timeMs - startMs, 0) / kPitchStepMs;
        return values[std::min<size_t>(size_t(index), count - 1)];
    }
};

// The node's own pitch array as a block starting at `startMs`. A sound node's pitchBytes is
// its sound number, so it never starts one.
std::optional<PitchBlock> ownBlock(const PhoneNode* node, int64_t startMs) {
    const int32_t code = node->phonemeCode;
    const uint16_t* pitch = node->pitch;
    const uint32_t bytes = node->pitchBytes;
    if (code == kPhoneSound || !pitch || bytes < sizeof(uint16_t)) {
        return std::nullopt;
    }
    return PitchBlock{pitch, bytes / sizeof(uint16_t), startMs};
}

bool isVowelCode(int32_t code) {
    return code >= kPhoneA && code <= kPhoneVoicelessU;
}

// t advances over a timed node by its duration rounded up to whole 8 ms frames.
int64_t frameAlignedMs(int64_t ms) {
    return (ms + kPitchStepMs - 1) / kPitchStepMs * kPitchStepMs;
}

PitchSegment makeSegment(int32_t code, int32_t param, int32_t headMs, int32_t tailMs) {
    PitchSegment segment;
    segment.code = code;
    segment.param = param;
    segment.headMs = headMs;
    segment.tailMs = tailMs;
    segment.baseHeadMs = headMs;
    segment.baseTailMs = tailMs;
    segment.pitchHz.assign(size_t(pitchPointCount(int64_t(headMs) + tailMs)), kDefaultPitchHz);
    return segment;
}

void takePitch(PitchSegment& segment, const PitchBlock& block, int64_t startMs) {
    for (size_t i = 0; i < segment.pitchHz.size(); ++i) {
        segment.pitchHz[i] = block.at(startMs + int64_t(i) * kPitchStepMs);
    }
}

// A factor that can scale durations: anything else is taken as neutral.
// A scaled duration in whole ms, truncated, kept within what the segments can hold.
int32_t scaledMs(double ms) {
    if (!(ms > 0)) {
        return 0;
    }
    return ms >= 1e9 ? int32_t(1e9) : int32_t(ms);
}

// Lays the segments out from 0 and applies a speed factor v (durations ÷ v) and a pitch factor
// k (pitch × k); control records 58 and 57 switch to the factors `speedAt` and `pitchAt` give
// for their values. Returns nothing; used by the build and by a settings change.
template <typename SpeedAt, typename PitchAt>
void layOut(PitchModel& model, double v, double k, SpeedAt speedAt, PitchAt pitchAt) {
    double s = 0;
    for (PitchSegment& segment : model.segments) {
        if (segment.code == kPhoneSpeedControl) {
            segment.startMs = s;
            v = usableFactor(speedAt(segment.param));
            continue;
        }
        if (segment.code == kPhonePitchControl) {
            segment.startMs = s;
            k = usableFactor(pitchAt(segment.param));
            continue;
        }
        if (k != 1.0) {
            for (double& hz : segment.pitchHz) {
                hz *= k;
            }
        }
        segment.startMs = s;
        if (v != 1.0 && segment.totalMs() != 0 && segment.code != kPhoneSound) {
            resizeWithPitch(segment, scaledMs(segment.totalMs() / v));
        }
        s += segment.totalMs();
    }
}

}  // namespace

PitchModel buildPitchModel(const PhoneNode* list, const SettingsFactors& settings) {
    PitchModel model;
    PitchBlock block;
    int64_t t = 0;
    for (const PhoneNode* node = list; node; node = node->next) {
        const int32_t code = node->phonemeCode;
        const int32_t duration = node->durationMs;
        if (auto own = ownBlock(node, t)) {
            block = *own;
        }
        if (isVowelCode(code) || (code >= kPhoneN && code <= kPhoneTimedMark)) {
            PitchSegment segment = makeSegment(code, 0, duration, 0);
            takePitch(segment, block, t);
            model.segments.push_back(std::move(segment));
            t += frameAlignedMs(duration);
        } else if (isConsonantCode(code)) {
            const PhoneNode* vowel = node->next;
            const int32_t vowelCode = vowel ? vowel->phonemeCode : -1;
            if (!isVowelCode(vowelCode)) {
                // A consonant without its vowel is no mora: only its time is kept.
                t += frameAlignedMs(duration);
                continue;
            }
            const int32_t vowelDuration = vowel->durationMs;
            PitchSegment segment = makeSegment(code, vowelCode, duration, vowelDuration);
            takePitch(segment, block, t);
            // A vowel node with its own pitch array supplies the vowel's points and the
            // following nodes' pitch from the vowel's start.
            if (auto own = ownBlock(vowel, t + duration)) {
                block = *own;
                for (size_t i = 0; i < segment.pitchHz.size(); ++i) {
                    const int64_t at = t + int64_t(i) * kPitchStepMs;
                    if (at >= block.startMs) {
                        segment.pitchHz[i] = block.at(at);
                    }
                }
            }
            model.segments.push_back(std::move(segment));
            t += frameAlignedMs(int64_t(duration) + vowelDuration);
            node = vowel;
        } else if (code == kPhoneST0 || code == kPhoneST1) {
            t += duration;
        } else if (code >= kPhonePH0 && code <= kPhoneBP3) {
            if (duration != 0) {
                PitchSegment segment = makeSegment(code, 0, duration, 0);
                takePitch(segment, block, t);
                model.segments.push_back(std::move(segment));
            }
            t += frameAlignedMs(duration);
        } else if (code == kPhoneSound) {
            const uint32_t sound = node->pitchBytes;
            model.segments.push_back(makeSegment(code, int32_t(sound), duration, 0));
            t += frameAlignedMs(duration);
        } else if (isControlRecordCode(code)) {
            model.segments.push_back(makeSegment(code, duration, 0, 0));
        } else if (code == kPhoneQQ) {
            PitchSegment segment = makeSegment(code, 0, duration, 0);
            takePitch(segment, block, t);
            model.segments.push_back(std::move(segment));
        }
        // Codes 41-44, 53 and 64 and above make no segment and take no time.
    }

    layOut(
        model, usableFactor(settings.speedFactor()), usableFactor(settings.pitchFactor()),
        [&](int32_t value) { return settings.speedFactorAt(value); },
        [](int32_t value) { return synthesis::pitchFactor(value); });
    return model;
}

void PitchEditorState::setData(const std::optional<std::string>& wavePath, const PhoneNode* list,
                               uint32_t checksum, const SettingsFactors& settings) {
    if (list) {
        clearStacks();
        m_model = PitchModel();
        resetView();
        m_wavePath = wavePath.value_or(std::string());
        m_checksum = checksum;
        m_model = buildPitchModel(list, settings);
        m_loadSpeedFactor = settings.speedFactor();
        m_loadPitchFactor = settings.pitchFactor();
        readWaveHeader();
    } else if (wavePath) {
        m_wavePath = *wavePath;
        readWaveHeader();
    } else {
        clearStacks();
        m_model = PitchModel();
        resetView();
        m_wavePath.clear();
        m_checksum = 0;
        m_loadSpeedFactor = 1.0;
        m_loadPitchFactor = 1.0;
    }
}

void PitchEditorState::clearStacks() {
    m_undo.clear();
    m_redo.clear();
}

void PitchEditorState::resetView() {
    m_viewScale = kDefaultViewScale;
    m_sampleRate = kDefaultSampleRate;
    m_frameCount = 0;
    m_playhead = 0;
}

void PitchEditorState::readWaveHeader() {
    if (m_wavePath.empty()) {
        return;
    }
    if (const auto info = wave::readWaveHeader(m_wavePath)) {
        m_sampleRate = info->format.sampleRate;
        m_frameCount = info->frameCount;
    }
}

void PitchEditorState::requestResynthesis() {
    if (m_request) {
        m_request();
    }
}

bool PitchEditorState::applySettingsChange(const SettingsFactors& settings) {
    const double speed = settings.speedFactor();
    const double pitch = settings.pitchFactor();
    const double rv = speed / m_loadSpeedFactor;
    const double rc = pitch / m_loadPitchFactor;
    if (rv == 1.0 && rc == 1.0) {
        return false;
    }
    // A control record in the model already fixes its own factor for the segments after it.
    layOut(
        m_model, usableFactor(rv), usableFactor(rc), [](int32_t) { return 1.0; },
        [](int32_t) { return 1.0; });
    m_loadSpeedFactor = speed;
    m_loadPitchFactor = pitch;
    return true;
}

void PitchEditorState::pushUndo() {
    m_undo.push_back(m_model);
}

bool PitchEditorState::finishGesture() {
    if (!m_undo.empty() && m_undo.back().sameContent(m_model)) {
        m_undo.pop_back();
        return false;
    }
    m_redo.clear();
    return true;
}

void PitchEditorState::discardSnapshot() {
    if (!m_undo.empty()) {
        m_undo.pop_back();
    }
}

bool PitchEditorState::undo() {
    if (m_undo.empty()) {
        return false;
    }
    m_redo.push_back(std::move(m_model));
    m_model = std::move(m_undo.back());
    m_undo.pop_back();
    requestResynthesis();
    return true;
}

bool PitchEditorState::redo() {
    if (m_redo.empty()) {
        return false;
    }
    m_undo.push_back(std::move(m_model));
    m_model = std::move(m_redo.back());
    m_redo.pop_back();
    requestResynthesis();
    return true;
}

namespace {

// A devoiced vowel as a segment's own code, or as the vowel of a consonant-vowel mora (the
// param of other segments is a sound number or a control value, never a vowel).
bool holdsDevoicedVowel(const PitchSegment& segment) {
    const auto devoiced = [](int32_t code) {
        return code == kPhoneVoicelessI || code == kPhoneVoicelessU;
    };
    return devoiced(segment.code) || (segment.isConsonantVowel() && devoiced(segment.param));
}

int32_t voiced(int32_t code) {
    return code == kPhoneVoicelessI ? kPhoneI : code == kPhoneVoicelessU ? kPhoneU : code;
}

}  // namespace

bool PitchEditorState::canVoiceDevoicedVowels() const {
    for (const PitchSegment& segment : m_model.segments) {
        if (segment.selected && holdsDevoicedVowel(segment)) {
            return true;
        }
    }
    return false;
}

bool PitchEditorState::voiceDevoicedVowels() {
    if (!canVoiceDevoicedVowels()) {
        return false;
    }
    pushUndo();
    m_redo.clear();
    for (PitchSegment& segment : m_model.segments) {
        if (!segment.selected) {
            continue;
        }
        segment.code = voiced(segment.code);
        if (segment.isConsonantVowel()) {
            segment.param = voiced(segment.param);
        }
    }
    requestResynthesis();
    return true;
}

}  // namespace mirelva::pitcheditor
