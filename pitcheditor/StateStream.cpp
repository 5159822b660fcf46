// The row's state stream: the model with the view scale, the text checksum and the factors
// the model was built with, little-endian, in the tagged layout "0002" or the older untagged
// one (no tag, no factors).
#include "pitcheditor/PitchEditorState.h"
#include "wave/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirelva::pitcheditor {
namespace {

constexpr char kTag[4] = {'0', '0', '0', '2'};

// More pitch points (35 minutes at 8 ms) and more segments than any sentence has: a stream
// asking for more is damaged, and loading stops there instead of allocating for it.
constexpr int64_t kMaxLoadedPoints = int64_t(1) << 18;
constexpr int32_t kMaxLoadedSegments = int32_t(1) << 16;
// No segment of a loadable model starts later than its points can last.
constexpr double kMaxLoadedStartMs = double(kMaxLoadedPoints) * kPitchStepMs;

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    wave::writeLE32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void putI32(std::vector<uint8_t>& out, int32_t value) {
    putU32(out, uint32_t(value));
}

void putF64(std::vector<uint8_t>& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, uint32_t(bits));
    putU32(out, uint32_t(bits >> 32));
}

// Little-endian fields from a stream; once a read comes up short every later one fails too.
class StreamReader {
  public:
    explicit StreamReader(std::FILE* stream) : m_stream(stream) {}

    bool bytes(uint8_t* out, size_t size) {
        m_ok = m_ok && m_stream && std::fread(out, 1, size, m_stream) == size;
        return m_ok;
    }

    std::optional<int32_t> i32() {
        uint8_t b[4];
        if (!bytes(b, sizeof b)) {
            return std::nullopt;
        }
        return int32_t(wave::readLE32(b));
    }

    std::optional<double> f64() {
        uint8_t b[8];
        if (!bytes(b, sizeof b)) {
            return std::nullopt;
        }
        const uint64_t bits = uint64_t(wave::readLE32(b)) | uint64_t(wave::readLE32(b + 4)) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Reads past `size` bytes; by reading, so that pipes work and a stream that ends early is
    // noticed.
    bool skip(uint64_t size) {
        uint8_t buffer[4096];
        while (m_ok && size > 0) {
            const size_t chunk = size_t(std::min<uint64_t>(size, sizeof buffer));
            bytes(buffer, chunk);
            size -= chunk;
        }
        return m_ok;
    }

  private:
    std::FILE* m_stream;
    bool m_ok = true;
};

// The segment fields before the pitch values.
struct StoredSegment {
    double startMs;
    int32_t code, headMs, param, tailMs, baseHeadMs, baseTailMs;
    int32_t storedPoints;
};

std::optional<StoredSegment> readSegmentFields(StreamReader& in) {
    const auto start = in.f64();
    int32_t fields[7] = {};
    for (int32_t& field : fields) {
        const auto value = in.i32();
        if (!value) {
            return std::nullopt;
        }
        field = *value;
    }
    if (!start) {
        return std::nullopt;
    }
    return StoredSegment{*start,    fields[0], fields[1], fields[2],
                         fields[3], fields[4], fields[5], std::max(fields[6], 0)};
}

// Reads the tag (when there is one) and the segment count; nothing on a stream too short for
// the count.
struct StreamStart {
    bool tagged;
    int32_t count;
};

std::optional<StreamStart> readStart(StreamReader& in) {
    uint8_t first[4];
    if (!in.bytes(first, sizeof first)) {
        return std::nullopt;
    }
    if (std::memcmp(first, kTag, sizeof kTag) != 0) {
        return StreamStart{false, std::max(int32_t(wave::readLE32(first)), 0)};
    }
    const auto count = in.i32();
    if (!count) {
        return std::nullopt;
    }
    return StreamStart{true, std::max(*count, 0)};
}

bool usableDouble(double value, double minimum) {
    return std::isfinite(value) && value > minimum;
}

}  // namespace

bool PitchEditorState::saveState(std::FILE* stream) const {
    std::vector<uint8_t> out(kTag, kTag + sizeof kTag);
    putI32(out, int32_t(m_model.segments.size()));
    for (const PitchSegment& segment : m_model.segments) {
        putF64(out, segment.startMs);
        for (int32_t field : {segment.code, segment.headMs, segment.param, segment.tailMs,
                              segment.baseHeadMs, segment.baseTailMs}) {
            putI32(out, field);
        }
        putI32(out, segment.pitchCount());
        for (double hz : segment.pitchHz) {
            putF64(out, hz);
        }
    }
    putF64(out, m_viewScale);
    putU32(out, m_checksum);
    putF64(out, m_loadSpeedFactor);
    putF64(out, m_loadPitchFactor);
    return stream && std::fwrite(out.data(), 1, out.size(), stream) == out.size();
}

void PitchEditorState::loadState(std::FILE* stream) {
    clearStacks();
    m_model = PitchModel();
    m_viewScale = kDefaultViewScale;
    m_checksum = 0;
    m_loadSpeedFactor = 1.0;
    m_loadPitchFactor = 1.0;

    StreamReader in(stream);
    const auto start = readStart(in);
    if (!start) {
        return;
    }
    int64_t points = 0;
    bool complete = true;
    const int32_t segments = std::min(start->count, kMaxLoadedSegments);
    for (int32_t i = 0; i < segments; ++i) {
        const auto stored = readSegmentFields(in);
        if (!stored) {
            complete = false;
            break;
        }
        PitchSegment segment;
        // Values no editor writes (negative times or durations, not-a-number) are taken at
        // their nearest sensible value.
        segment.startMs =
            usableDouble(stored->startMs, 0) ? std::min(stored->startMs, kMaxLoadedStartMs) : 0.0;
        segment.code = stored->code;
        segment.param = stored->param;
        segment.headMs = std::max(stored->headMs, 0);
        segment.tailMs = std::max(stored->tailMs, 0);
        segment.baseHeadMs = stored->baseHeadMs;
        segment.baseTailMs = stored->baseTailMs;
        const int32_t count = pitchPointCount(int64_t(segment.headMs) + segment.tailMs);
        points += count;
        if (points > kMaxLoadedPoints) {
            complete = false;
            break;
        }
        segment.pitchHz.assign(size_t(count), kDefaultPitchHz);
        const int32_t kept = std::min(count, stored->storedPoints);
        for (int32_t j = 0; j < kept && complete; ++j) {
            const auto hz = in.f64();
            if (hz) {
                segment.pitchHz[j] = clampPitch(*hz);
            } else {
                complete = false;
            }
        }
        if (complete && stored->storedPoints > kept) {
            complete = in.skip(uint64_t(stored->storedPoints - kept) * sizeof(double));
        }
        m_model.segments.push_back(std::move(segment));
        if (!complete) {
            break;
        }
    }
    if (!complete || segments < start->count) {
        return;
    }
    if (const auto scale = in.f64()) {
        m_viewScale = usableDouble(*scale, 0) ? *scale : kDefaultViewScale;
    }
    if (const auto checksum = in.i32()) {
        m_checksum = uint32_t(*checksum);
    }
    if (!start->tagged) {
        return;
    }
    if (const auto speed = in.f64()) {
        m_loadSpeedFactor = usableDouble(*speed, 0) ? *speed : 1.0;
    }
    if (const auto pitch = in.f64()) {
        m_loadPitchFactor = usableDouble(*pitch, 0) ? *pitch : 1.0;
    }
}

std::optional<uint32_t> PitchEditorState::storedChecksum(std::FILE* stream) {
    StreamReader in(stream);
    const auto start = readStart(in);
    if (!start) {
        return std::nullopt;
    }
    if (start->count > kMaxLoadedSegments) {
        return std::nullopt;
    }
    for (int32_t i = 0; i < start->count; ++i) {
        const auto stored = readSegmentFields(in);
        if (!stored || !in.skip(uint64_t(stored->storedPoints) * sizeof(double))) {
            return std::nullopt;
        }
    }
    if (!in.f64()) {
        return std::nullopt;
    }
    const auto checksum = in.i32();
    if (!checksum) {
        return std::nullopt;
    }
    return uint32_t(*checksum);
}

}  // namespace mirelva::pitcheditor
