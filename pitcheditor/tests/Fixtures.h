#pragma once

#include "phonelist/PhoneList.h"
#include "pitcheditor/PitchEditorState.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace mirelva::pitcheditor::testing {

// One node of a hand-made phone list. A sound node (54) gets `sound` in pitchBytes; any pitch
// given for it is attached as a stray array that must never be read.
struct NodeSpec {
    int32_t code;
    uint16_t duration;
    std::vector<uint16_t> pitch = {};
    uint32_t sound = 0;
};

inline phonelist::OwnedPhoneList makeList(const std::vector<NodeSpec>& nodes) {
    phonelist::OwnedPhoneList head;
    PhoneNode* last = nullptr;
    for (const NodeSpec& spec : nodes) {
        PhoneNode* node = phonelist::makePhoneNode(spec.code, spec.duration, spec.pitch.data(),
                                                   spec.pitch.size());
        if (spec.code == phonelist::kPhoneSound) {
            node->pitchBytes = spec.sound;
        }
        if (last) {
            last->next = node;
        } else {
            head.reset(node);
        }
        last = node;
    }
    return head;
}

// The nodes of a list, read field by field (the record is packed).
inline std::vector<NodeSpec> readList(const PhoneNode* head) {
    std::vector<NodeSpec> nodes;
    for (const PhoneNode* node = head; node; node = node->next) {
        NodeSpec spec{node->phonemeCode, node->durationMs};
        const int32_t code = node->phonemeCode;
        const uint32_t bytes = node->pitchBytes;
        const uint16_t* pitch = node->pitch;
        if (code == phonelist::kPhoneSound) {
            spec.sound = bytes;
        } else if (pitch) {
            spec.pitch.assign(pitch, pitch + bytes / sizeof(uint16_t));
        }
        nodes.push_back(spec);
    }
    return nodes;
}

// A segment as the model holds it, base durations equal to the durations.
inline PitchSegment segment(int32_t code, int32_t param, double startMs, int32_t headMs,
                            int32_t tailMs, std::vector<double> pitch) {
    PitchSegment s;
    s.code = code;
    s.param = param;
    s.startMs = startMs;
    s.headMs = headMs;
    s.tailMs = tailMs;
    s.baseHeadMs = headMs;
    s.baseTailMs = tailMs;
    s.pitchHz = std::move(pitch);
    return s;
}

// A segment whose every point has the same pitch, its count from its durations.
inline PitchSegment flatSegment(int32_t code, int32_t param, double startMs, int32_t headMs,
                                int32_t tailMs, double hz) {
    return segment(code, param, startMs, headMs, tailMs,
                   std::vector<double>(size_t(pitchPointCount(int64_t(headMs) + tailMs)), hz));
}

inline std::vector<uint8_t> savedBytes(const PitchEditorState& state) {
    std::FILE* stream = std::tmpfile();
    state.saveState(stream);
    std::vector<uint8_t> bytes(size_t(std::ftell(stream)));
    std::rewind(stream);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), stream);
    bytes.resize(read);
    std::fclose(stream);
    return bytes;
}

// A read-only stream over `bytes`, closed by the caller.
inline std::FILE* streamOf(const std::vector<uint8_t>& bytes) {
    std::FILE* stream = std::tmpfile();
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
    }
    std::rewind(stream);
    return stream;
}

inline void loadBytes(PitchEditorState& state, const std::vector<uint8_t>& bytes) {
    std::FILE* stream = streamOf(bytes);
    state.loadState(stream);
    std::fclose(stream);
}

inline std::optional<uint32_t> checksumOf(const std::vector<uint8_t>& bytes) {
    std::FILE* stream = streamOf(bytes);
    const auto checksum = PitchEditorState::storedChecksum(stream);
    std::fclose(stream);
    return checksum;
}

}  // namespace mirelva::pitcheditor::testing
