/*
 * Tests the pitch editor state's binary stream. streamBytes builds a stream field by field,
 * loadBytes feeds it to a PitchEditorState, and savedBytes or checksumOf read the state or the
 * bytes back. The stream holds an optional four-byte tag and a 32-bit segment count. Each segment
 * then gives an 8-byte start, six 32-bit fields, a 32-bit point count and that many 8-byte
 * pitches. An 8-byte scale and a 32-bit checksum follow, then two 8-byte factors when tagged, all
 * little-endian. The tests cover exact round trips, the untagged fallback, clamping of hostile
 * numbers, partial loads of short streams, and the invariants left after loading random bytes.
 */
#include "pitcheditor/PitchEditorState.h"
#include "pitcheditor/ViewMath.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace mirelva::pitcheditor;
using namespace mirelva::pitcheditor::testing;

namespace {

// Appends v lowest byte first, so 0x01020304 becomes the bytes 04 03 02 01.
void le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// Writes the double's raw IEEE bit pattern as eight little-endian bytes; memcpy reinterprets the
// bits without a numeric conversion.
void le64(std::vector<uint8_t>& out, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// One segment record as it lies in the stream: 8 + 6 × 4 + 4 = 36 bytes before the pitch values,
// plus 8 bytes per pitch.
struct StoredSegment {
    double start;
    int32_t code, head, param, tail, baseHead, baseTail;
    std::vector<double> pitch;
};

// A stream written field by field as the layout says; `tagged` adds the tag and the factors.
std::vector<uint8_t> streamBytes(bool tagged, const std::vector<StoredSegment>& segments,
                                 double scale, uint32_t checksum, double speed = 1,
                                 double pitch = 1) {
    std::vector<uint8_t> out;
    if (tagged) {
        // The four tag bytes plus the count make the 8-byte prefix that the short-stream test
        // counts from.
        out = {'0', '0', '0', '2'};
    }
    le32(out, uint32_t(segments.size()));
    for (const StoredSegment& s : segments) {
        le64(out, s.start);
        // Negative ints are written through uint32_t, so their two's-complement bits go into the
        // stream unchanged.
        for (int32_t v : {s.code, s.head, s.param, s.tail, s.baseHead, s.baseTail}) {
            le32(out, uint32_t(v));
        }
        le32(out, uint32_t(s.pitch.size()));
        for (double hz : s.pitch) {
            le64(out, hz);
        }
    }
    le64(out, scale);
    le32(out, checksum);
    if (tagged) {
        le64(out, speed);
        le64(out, pitch);
    }
    return out;
}

// The point counts match the durations at 8 ms per point: 30 + 10 ms has 5 points, 0 ms has none,
// and 16 ms has 2. The third record reuses the second's start time.
const std::vector<StoredSegment> kStoredSegments = {
    {12.5, 35, 30, 2, 10, 40, 80, {200, 250, 300, 350, 400}},
    {52.5, 58, 0, 7, 0, 0, 0, {}},
    {52.5, 37, 16, 0, 0, 16, 0, {180, 190}},
};

// Compares every stored field exactly and requires each loaded segment to be unselected.
void expectStored(const PitchModel& model, const std::vector<StoredSegment>& stored) {
    ASSERT_EQ(model.segments.size(), stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        const PitchSegment& s = model.segments[i];
        EXPECT_EQ(s.startMs, stored[i].start);
        EXPECT_EQ(s.code, stored[i].code);
        EXPECT_EQ(s.headMs, stored[i].head);
        EXPECT_EQ(s.param, stored[i].param);
        EXPECT_EQ(s.tailMs, stored[i].tail);
        EXPECT_EQ(s.baseHeadMs, stored[i].baseHead);
        EXPECT_EQ(s.baseTailMs, stored[i].baseTail);
        EXPECT_EQ(s.pitchHz, stored[i].pitch);
        EXPECT_FALSE(s.selected);
    }
}

// The latest start a loaded segment has: 2^18 pitch points of 8 ms.
constexpr double kLatestStartMs = 2097152.0;

// Invariants of every load, whatever the bytes.
void expectSaneModel(const PitchModel& model) {
    // Every point must lie in the 110–784 Hz range, so even an unvoiced 0 in the stream cannot
    // survive a load unclamped.
    for (const PitchSegment& s : model.segments) {
        // The stored point count is ignored on load: a 40 ms segment must end up with exactly 5
        // points. The sum is taken in 64 bits so two large ints cannot overflow.
        ASSERT_EQ(s.pitchCount(), pitchPointCount(int64_t(s.headMs) + s.tailMs));
        ASSERT_GE(s.startMs, 0);
        ASSERT_LE(s.startMs, kLatestStartMs);
        for (double hz : s.pitchHz) {
            ASSERT_TRUE(hz >= 110 && hz <= 784) << hz;
        }
    }
}

}  // namespace

// Loading and saving again must reproduce the stream byte for byte, including the factors 1.2 and
// 0.5 from the tagged tail.
TEST(StateStream, WritesTheTaggedLayoutByteForByte) {
    PitchEditorState state;
    loadBytes(state, streamBytes(true, kStoredSegments, 512, 0x01020304, 1.2, 0.5));
    expectStored(state.model(), kStoredSegments);
    EXPECT_EQ(state.viewScale(), 512);
    EXPECT_EQ(state.checksum(), 0x01020304u);
    EXPECT_EQ(state.loadSpeedFactor(), 1.2);
    EXPECT_EQ(state.loadPitchFactor(), 0.5);
    EXPECT_EQ(savedBytes(state), streamBytes(true, kStoredSegments, 512, 0x01020304, 1.2, 0.5));
}

TEST(StateStream, ReadsTheUntaggedLayoutWithNeutralFactors) {
    PitchEditorState tagged, untagged;
    loadBytes(tagged, streamBytes(true, kStoredSegments, 256, 77, 1.3, 1.4));
    // Set beforehand so the check below shows that loading replaces the view scale with the
    // stream's 256.
    untagged.setViewScale(8);
    loadBytes(untagged, streamBytes(false, kStoredSegments, 256, 77));
    expectStored(untagged.model(), kStoredSegments);
    EXPECT_TRUE(untagged.model().sameContent(tagged.model()));
    EXPECT_EQ(untagged.viewScale(), 256);
    EXPECT_EQ(untagged.checksum(), 77u);
    EXPECT_EQ(untagged.loadSpeedFactor(), 1.0);
    EXPECT_EQ(untagged.loadPitchFactor(), 1.0);
    // The checksum sits at the same place after the segments in both layouts, so checksumOf finds
    // 77 with and without the tag.
    EXPECT_EQ(checksumOf(streamBytes(false, kStoredSegments, 256, 77)), 77u);
    EXPECT_EQ(checksumOf(streamBytes(true, kStoredSegments, 256, 77)), 77u);
}

TEST(StateStream, RoundTripsAnEditedModelByteForByte) {
    const auto list = makeList({{35, 40, std::vector<uint16_t>(60, 180)},
                                {0, 80},
                                {58, 8},
                                {37, 56},
                                {54, 300, {}, 1030},
                                {57, 2},
                                {49, 120}});
    PitchEditorState state;
    const FixedSettingsFactors settings(1.2, std::sqrt(2.0), 5.0);
    // The checksum given here must come out in the saved stream, as the last check shows.
    state.setData(std::nullopt, list.get(), 0xCAFEF00D, settings);
    // The selection is made so the loaded copy can show that selection is not stored.
    state.model().select(1, 0);
    state.model().shiftPitch(0, 37.5, std::nullopt, 2);
    state.model().setPitchAt(5, 333.25);
    resizeWithPitch(state.model().segments[2], 77);
    state.setViewScale(1024);

    const std::vector<uint8_t> first = savedBytes(state);
    PitchEditorState loaded;
    loadBytes(loaded, first);
    EXPECT_TRUE(loaded.model().sameContent(state.model()));
    EXPECT_FALSE(loaded.model().hasSelection());
    // A second save of the loaded state must equal the first one, so nothing the editor writes is
    // lost or rewritten on reload.
    EXPECT_EQ(savedBytes(loaded), first);
    EXPECT_EQ(checksumOf(first), 0xCAFEF00Du);
}

TEST(StateStream, RecomputesPointCountsAndClampsPitch) {
    // 16 ms → 2 points from 4 stored (the rest consumed); 24 ms → 3 points from 1 stored.
    const auto bytes = streamBytes(true,
                                   {{0, 0, 16, 0, 0, 16, 0, {50, 1000, 7, 8}},
                                    {16, 1, 24, 0, 0, 24, 0, {300}},
                                    {-5, 2, 8, 0, 0, 8, 0, {std::nan(""), INFINITY}}},
                                   128, 9, 0.8, 1.1);
    PitchEditorState state;
    loadBytes(state, bytes);
    const auto& s = state.model().segments;
    ASSERT_EQ(s.size(), 3u);
    // Only the first two of four stored values are used. 50 clamps up to 110 and 1000 down to 784.
    EXPECT_EQ(s[0].pitchHz, (std::vector<double>{110, 784}));
    // One stored value for three points: the missing two are filled with 440.
    EXPECT_EQ(s[1].pitchHz, (std::vector<double>{300, 440, 440}));
    EXPECT_EQ(s[1].startMs, 16);
    // A negative start of -5 is raised to 0. The 8 ms segment keeps one point, and its NaN becomes
    // 440.
    EXPECT_EQ(s[2].startMs, 0);
    EXPECT_EQ(s[2].pitchHz, (std::vector<double>{440}));
    EXPECT_EQ(state.checksum(), 9u);
    EXPECT_EQ(state.loadPitchFactor(), 1.1);
}

// Numbers no editor writes are bounded where they enter: a start of 1e300 ms (which the view's
// frame arithmetic could not hold) and more segments than any sentence has (which would take
// gigabytes) stop at their limits.
TEST(StateStream, HostileTimesAndCountsAreBounded) {
    PitchEditorState state;
    // Both the start and the scale are 1e300. Only the start is checked; it is cut to the latest
    // start.
    loadBytes(state, streamBytes(true, {{1e300, 35, 16, 0, 0, 16, 0, {200, 210}}}, 1e300, 7));
    ASSERT_EQ(state.model().segments.size(), 1u);
    EXPECT_EQ(state.model().segments[0].startMs, kLatestStartMs);
    // The end frame of the clamped segment must still be positive, so the frame arithmetic did not
    // overflow.
    EXPECT_GT(frameOfMs(state.model().segments[0].endMs()), 0);

    // Zero-length records of 36 bytes each, so 70000 of them make a stream of about 2.5 MB.
    const std::vector<StoredSegment> many(70000, StoredSegment{0, 58, 0, 0, 0, 0, 0, {}});
    const std::vector<uint8_t> bytes = streamBytes(true, many, 512, 0xABCD);
    loadBytes(state, bytes);
    // Loading stops at 65536 segments. The rest of the stream is not read as scale or checksum.
    EXPECT_EQ(state.model().segments.size(), 65536u);
    EXPECT_EQ(state.checksum(), 0u);  // the stream counts as damaged after the limit
    EXPECT_EQ(checksumOf(bytes), std::nullopt);
    expectSaneModel(state.model());
}

TEST(StateStream, LoadStartsAfresh) {
    PitchEditorState state;
    state.model().segments = {flatSegment(0, 0, 0, 16, 0, 200)};
    state.model().select(0);
    // Two pushes and one undo leave both the undo and the redo history non-empty, so the checks
    // after the load test both.
    state.pushUndo();
    state.pushUndo();
    ASSERT_TRUE(state.undo());
    loadBytes(state, streamBytes(true, kStoredSegments, 512, 1));
    EXPECT_FALSE(state.canUndo());
    EXPECT_FALSE(state.canRedo());
    EXPECT_FALSE(state.model().hasSelection());
}

TEST(StateStream, ShortStreamsGiveTheModelAsFarAsRead) {
    const std::vector<uint8_t> full = streamBytes(true, kStoredSegments, 512, 0xABCD, 1.2, 0.9);
    // 84 bytes: the 8-byte prefix, the first segment's 36-byte header and its 5 pitches.
    const size_t first = 8 + 36 + 5 * 8;  // tag, count, first segment
    // 172 bytes, the end of the third segment: the second record adds 36 bytes and the third 36 +
    // 2 × 8.
    const size_t segments = first + 36 + 36 + 2 * 8;
    struct Case {
        size_t length;
        size_t segments;
        std::vector<double> firstPitch;  // when there is a first segment
        bool checksum;
        double speed, pitch;
    };
    // Each case cuts the full stream to the given length. A segment counts once its 36-byte header
    // is read, and unread pitches become 440. The checksum and each factor count only when all of
    // their bytes are present. For example, segments + 8 holds the scale but not the checksum, and
    // full − 1 holds the speed but not all of the pitch factor.
    const Case cases[] = {
        {0, 0, {}, false, 1, 1},
        {3, 0, {}, false, 1, 1},
        {7, 0, {}, false, 1, 1},
        {8, 0, {}, false, 1, 1},
        {8 + 20, 0, {}, false, 1, 1},
        {8 + 36, 1, {440, 440, 440, 440, 440}, false, 1, 1},
        {8 + 36 + 8 + 3, 1, {200, 440, 440, 440, 440}, false, 1, 1},
        {first + 10, 1, {200, 250, 300, 350, 400}, false, 1, 1},
        {segments - 1, 3, {200, 250, 300, 350, 400}, false, 1, 1},
        {segments + 8, 3, {200, 250, 300, 350, 400}, false, 1, 1},
        {segments + 12, 3, {200, 250, 300, 350, 400}, true, 1, 1},
        {full.size() - 1, 3, {200, 250, 300, 350, 400}, true, 1.2, 1},
        {full.size(), 3, {200, 250, 300, 350, 400}, true, 1.2, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // A fresh state for each case, so nothing from a longer case carries over.
        const std::vector<uint8_t> bytes(full.begin(), full.begin() + c.length);
        PitchEditorState state;
        loadBytes(state, bytes);
        ASSERT_EQ(state.model().segments.size(), c.segments);
        if (c.segments > 0) {
            EXPECT_EQ(state.model().segments[0].pitchHz, c.firstPitch);
        }
        EXPECT_EQ(state.checksum(), c.checksum ? 0xABCDu : 0u);
        EXPECT_EQ(state.loadSpeedFactor(), c.speed);
        EXPECT_EQ(state.loadPitchFactor(), c.pitch);
        EXPECT_EQ(checksumOf(bytes), c.checksum ? std::optional<uint32_t>(0xABCD) : std::nullopt);
        expectSaneModel(state.model());
    }
}

TEST(StateStream, SurvivesRandomAndDamagedBytes) {
    // A fixed seed makes every run use the same byte sequences, so a failing round can be
    // repeated.
    std::mt19937 random(20240611);
    const std::vector<uint8_t> valid = streamBytes(true, kStoredSegments, 512, 5, 1.2, 0.9);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes;
        if (round % 2 == 0) {
            // Even rounds use 0 to 159 random bytes.
            bytes.resize(random() % 160);
            for (uint8_t& b : bytes) {
                b = uint8_t(random());
            }
            if (round % 4 == 0 && bytes.size() >= 8) {
                std::memcpy(bytes.data(), "0002", 4);
                // Bytes 4–7 hold the little-endian count, so zeroing its two high bytes keeps it
                // at 65535 or less and the loader reads real records.
                bytes[6] = bytes[7] = 0;  // a count that is not absurd
            }
        } else {
            // Odd rounds damage 1 to 4 bytes of a valid stream and then drop 0 to 19 bytes from
            // its end.
            bytes = valid;
            for (int flips = 1 + int(random() % 4); flips > 0; --flips) {
                bytes[random() % bytes.size()] = uint8_t(random());
            }
            bytes.resize(bytes.size() - random() % 20);
        }
        PitchEditorState state;
        loadBytes(state, bytes);
        expectSaneModel(state.model());
        // The result is ignored; the call must only finish on damaged bytes.
        checksumOf(bytes);
        size_t cursor = 0;
        // The loop ends only if each nextPhrase call moves the cursor toward the end, so it also
        // checks that the phrase walk advances on any loaded model.
        while (cursor < state.model().segments.size()) {
            state.nextPhrase(cursor, FixedSettingsFactors());
        }
        // ASSERT failures inside expectSaneModel return only from that helper, so the test checks
        // for them here and names the failing round.
        if (::testing::Test::HasFatalFailure()) {
            FAIL() << "round " << round;
        }
    }
}
