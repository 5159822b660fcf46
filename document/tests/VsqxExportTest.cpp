// The VSQX export: mora texts, notes and pitch bends from pitch models made here, the part
// length, the document (checked with xmllint), the wave parts, write failures, the stored mode,
// and the whole command over a session with the real engine.
#include "document/VsqxExport.h"
#include "document/testing/DocumentFixture.h"

#include "pitcheditor/PitchModel.h"
#include "pitcheditor/SettingsFactors.h"
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "session/EditorSession.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "synthesis/SynthesisSettings.h"
#include "text/FragmentList.h"
#include "wave/ByteOrder.h"
#include "wave/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace mirelva;
using namespace mirelva::document;
using pitcheditor::PitchModel;
using pitcheditor::PitchSegment;

namespace {

// The build's binary folder. The exports below take it, with a trailing slash, as their data
// folder. The session test reads the fragment sounds from its onpen folder.
const std::string kBin = MIRELVA_BIN_DIR;

// A segment with a constant pitch at every point.
PitchSegment segment(int32_t code, int32_t headMs, double hz, int32_t param = 0, int32_t tailMs = 0,
                     double startMs = 0) {
    // Head and tail are written to both the live and the base fields, so the segment starts out
    // unedited. The sum is taken in 64 bits so that two large int32 durations cannot overflow
    // before pitchPointCount sees them. pitchHz gets one value per point that pitchPointCount
    // gives for the whole duration.
    PitchSegment s;
    s.code = code;
    s.param = param;
    s.headMs = s.baseHeadMs = headMs;
    s.tailMs = s.baseTailMs = tailMs;
    s.startMs = startMs;
    s.pitchHz.assign(size_t(pitcheditor::pitchPointCount(int64_t(headMs) + tailMs)), hz);
    return s;
}

// A control segment has zero head and tail, so it takes no time in the sequence, and its value
// rides in param. The tests use code 57 with value 4 for the level case and code 58 with value 0
// for the speed case.
PitchSegment control(int32_t code, int32_t value) {
    return segment(code, 0, 440, value);
}

// Wraps segments in an otherwise default model, standing for one row of the document.
PitchModel model(std::vector<PitchSegment> segments) {
    PitchModel m;
    m.segments = std::move(segments);
    return m;
}

// Runs both export stages as the session export does: first the phone list is built from the rows
// with the given factors, then the sequence is built in the given mode. With the default factors,
// the note of a 200 ms, 220 Hz mora keeps 200 ticks, as the document tests expect.
VsqxSequence sequenceOf(
    const std::vector<PitchModel>& rows, VsqxMode mode,
    const pitcheditor::SettingsFactors& factors = pitcheditor::FixedSettingsFactors()) {
    const phonelist::OwnedPhoneList list = buildVsqxPhoneList(rows, factors);
    return buildVsqxSequence(list.get(), mode);
}

// A phone list node: code, duration, pitch values (one per 8 ms) and code 54's sound number.
struct NodeRecipe {
    // Phone code. Code 54 (kPhoneSound) is a sound fragment, and codes 57 and 58 are controls.
    int32_t code;
    uint16_t durationMs;
    std::vector<uint16_t> pitch = {};
    // Only used for code 54, where it becomes the fragment's sound number. The tests treat 1025 as
    // a fixed sound that is not exported.
    uint32_t number = 0;
};

// Pitch values of a constant tone over `ms`.
std::vector<uint16_t> tone(uint16_t ms, uint16_t hz) {
    // A constant run with one value per pitch point of `ms`, the same count segment() gives.
    return std::vector<uint16_t>(size_t(pitcheditor::pitchPointCount(ms)), hz);
}

// Builds a singly linked list by hand. The first node is handed to the owning list and each later
// one hangs off its predecessor's next. An empty recipe leaves the list empty, which
// buildVsqxSequence takes as a sequence with nothing in it.
phonelist::OwnedPhoneList listOf(const std::vector<NodeRecipe>& nodes) {
    phonelist::OwnedPhoneList list;
    PhoneNode* last = nullptr;
    for (const NodeRecipe& n : nodes) {
        PhoneNode* node =
            phonelist::makePhoneNode(n.code, n.durationMs, n.pitch.data(), n.pitch.size());
        // A sound node carries its sound number in the pitchBytes field rather than any pitch
        // data.
        if (n.code == phonelist::kPhoneSound) {
            node->pitchBytes = n.number;
        }
        if (last) {
            last->next = node;
        } else {
            list.reset(node);
        }
        last = node;
    }
    return list;
}

// Runs xmllint through the shell with the path in single quotes. Any nonzero exit counts as not
// parsing, including xmllint itself being absent.
bool parsesAsXml(const std::string& path) {
    return std::system(("xmllint --noout '" + path + "'").c_str()) == 0;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one byte after each hit, so overlapping occurrences are each counted.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::string readText(const std::string& path) {
    // Gives an empty string for an unreadable file, so a failed write shows up as a content
    // mismatch instead of a crash.
    auto text = platform::readWholeFile(path);
    return text ? *text : std::string();
}

// A 22050 Hz mono 16-bit wave file of a sine with the given peak.
std::string sineWave(size_t samples, int16_t peak) {
    // Writes a canonical 44-byte header and fills it in afterwards. 441 Hz at 22050 Hz is exactly
    // 50 samples per period. For 1000 samples the data size is 2000 and the RIFF size is 36 + 2000
    // = 2036.
    std::string bytes;
    bytes.resize(44);
    std::vector<int16_t> x(samples);
    for (size_t i = 0; i < samples; ++i) {
        x[i] = int16_t(peak * std::sin(2 * M_PI * 441.0 * double(i) / 22050.0));
    }
    auto put32 = [](char* p, uint32_t v) { wave::writeLE32(reinterpret_cast<uint8_t*>(p), v); };
    auto put16 = [](char* p, uint16_t v) { wave::writeLE16(reinterpret_cast<uint8_t*>(p), v); };
    // Copies the RIFF tag, a placeholder size, WAVE, the "fmt " tag and its chunk size of 16,
    // which is 20 bytes in all.
    std::copy_n("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20, bytes.begin());
    put32(&bytes[4], uint32_t(36 + 2 * samples));
    put16(&bytes[20], 1);
    put16(&bytes[22], 1);
    put32(&bytes[24], 22050);
    // The byte rate is 22050 samples × 2 bytes, and the block align below is one 2-byte sample.
    put32(&bytes[28], 44100);
    put16(&bytes[32], 2);
    put16(&bytes[34], 16);
    std::copy_n("data", 4, bytes.begin() + 36);
    put32(&bytes[40], uint32_t(2 * samples));
    for (int16_t s : x) {
        char b[2];
        put16(b, uint16_t(s));
        bytes.append(b, 2);
    }
    return bytes;
}

// The document as the lines of a table: each line starts with its count of leading tabs.
std::string documentLines(std::string_view table) {
    std::string out;
    for (size_t at = 0; at < table.size();) {
        size_t end = table.find('\n', at);
        end = end == std::string_view::npos ? table.size() : end;
        // The digit is turned into a tab count by subtracting '0', so each line must begin with a
        // single digit.
        out.append(size_t(table[at] - '0'), '\t');
        out.append(table.substr(at + 1, end - at - 1));
        out += "\r\n";
        at = end + 1;
    }
    return out;
}

// The document of a sequence without notes, bends or wave parts.
constexpr std::string_view kEmptyDocument =
    R"(0<?xml version="1.0" encoding="UTF-8" standalone="no"?>
0<vsq3 xmlns="http://www.yamaha.co.jp/vocaloid/schema/vsq3/"
3xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
3xsi:schemaLocation="http://www.yamaha.co.jp/vocaloid/schema/vsq3/ vsq3.xsd">
1<vender><![CDATA[Yamaha corporation]]></vender>
1<version><![CDATA[3.0.0.11]]></version>
1<vVoiceTable>
2<vVoice>
3<vBS>0</vBS>
3<vPC>0</vPC>
3<compID><![CDATA[QZ7MXR2WPL4VTN8D]]></compID>
3<vVoiceName><![CDATA[Mirelva_Native]]></vVoiceName>
3<vVoiceParam>
4<bre>0</bre>
4<bri>0</bri>
4<cle>0</cle>
4<gen>0</gen>
4<ope>0</ope>
3</vVoiceParam>
2</vVoice>
1</vVoiceTable>
1<mixer>
2<masterUnit>
3<outDev>0</outDev>
3<retLevel>0</retLevel>
3<vol>0</vol>
2</masterUnit>
2<vsUnit>
3<vsTrackNo>0</vsTrackNo>
3<inGain>0</inGain>
3<sendLevel>-898</sendLevel>
3<sendEnable>0</sendEnable>
3<mute>0</mute>
3<solo>0</solo>
3<pan>64</pan>
3<vol>0</vol>
2</vsUnit>
2<seUnit>
3<inGain>0</inGain>
3<sendLevel>-898</sendLevel>
3<sendEnable>0</sendEnable>
3<mute>0</mute>
3<solo>0</solo>
3<pan>64</pan>
3<vol>0</vol>
2</seUnit>
2<karaokeUnit>
3<inGain>0</inGain>
3<mute>0</mute>
3<solo>0</solo>
3<vol>-129</vol>
2</karaokeUnit>
1</mixer>
1<masterTrack>
2<seqName><![CDATA[MirelvaTalk]]></seqName>
2<comment><![CDATA[MirelvaTalk]]></comment>
2<resolution>480</resolution>
2<preMeasure>4</preMeasure>
2<timeSig>
3<posMes>0</posMes>
3<nume>4</nume>
3<denomi>4</denomi>
2</timeSig>
2<tempo>
3<posTick>0</posTick>
3<bpm>12500</bpm>
2</tempo>
1</masterTrack>
1<vsTrack>
2<vsTrackNo>0</vsTrackNo>
2<trackName><![CDATA[MirelvaTalk]]></trackName>
2<comment><![CDATA[MirelvaTalk]]></comment>
2<musicalPart>
3<posTick>7680</posTick>
3<playTime>61440</playTime>
3<partName><![CDATA[MirelvaTalk]]></partName>
3<comment><![CDATA[MirelvaTalk]]></comment>
3<stylePlugin>
4<stylePluginID><![CDATA[ACA9C502-A04B-42b5-B2EB-5CEA36D16FCE]]></stylePluginID>
4<stylePluginName><![CDATA[VOCALOID2 Compatible Style]]></stylePluginName>
4<version><![CDATA[3.0.0.1]]></version>
3</stylePlugin>
3<partStyle>
4<attr id="accent">50</attr>
4<attr id="bendDep">8</attr>
5<attr id="bendLen">0</attr>
5<attr id="decay">50</attr>
5<attr id="fallPort">0</attr>
5<attr id="opening">127</attr>
5<attr id="risePort">0</attr>
3</partStyle>
3<singer>
4<posTick>0</posTick>
4<vBS>0</vBS>
4<vPC>0</vPC>
3</singer>
2</musicalPart>
1</vsTrack>
1<seTrack>
1</seTrack>
1<karaokeTrack>
1</karaokeTrack>
1<aux>
2<auxID><![CDATA[AUX_VST_HOST_CHUNK_INFO]]></auxID>
2<content><![CDATA[VlNDSwAAAAADAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=]]></content>
1</aux>
1</vsq3>)";

}  // namespace

TEST(VsqxMoraText, LyricAndPhonemesByCodeAndVowel) {
    struct Case {
        int32_t code;
        int32_t vowel;
        const char* lyric;
        const char* phonemes;
    } cases[] = {
        {0, -1, "あ", "a"},     {6, -1, "う", "M"},       {37, -1, "ん", "N"},
        {38, -1, "っ", "Sil"},  {39, -1, "-", "-"},       {35, 0, "か", "k a"},
        {35, 6, "く", "k M"},   {35, 5, "き", "k' i"},    {11, 1, "に", "J i"},
        {30, 2, "ふ", "p\\ M"}, {22, 3, "じぇ", "dZ' e"}, {27, 3, "け", "k e"},
        {7, 4, "ろ", "4 o"},    {36, 1, "ぴ", "p' i"},
    };
    // Each case is looked up by code and following vowel. The failure message names both, so a bad
    // row of the table can be found.
    for (const Case& c : cases) {
        const auto text = vsqxMoraText(c.code, c.vowel);
        ASSERT_TRUE(text) << c.code << "/" << c.vowel;
        EXPECT_EQ(text->lyric, c.lyric) << c.code << "/" << c.vowel;
        EXPECT_EQ(text->phonemes, c.phonemes) << c.code << "/" << c.vowel;
    }
    // Not moras: pauses and controls, and a consonant without a vowel after it.
    for (auto [code, vowel] : {std::pair{40, -1}, {54, -1}, {57, -1}, {35, -1}, {35, 40}}) {
        EXPECT_FALSE(vsqxMoraText(code, vowel)) << code << "/" << vowel;
    }
}

TEST(VsqxSequence, NotesAndBendsFromModels) {
    // Pins the factor behind the "speed 0.6" case below: 200 ms × 0.6 gives 120 ms, with bends at
    // 0, 8 … 112, which is 15 of them.
    ASSERT_DOUBLE_EQ(synthesis::speedFactor(0, 0), 0.6);  // speed 0 at rate 0
    using M = VsqxMode;
    const PitchSegment a = segment(0, 200, 220);
    // One mora from time 0: where it ends, its note, text and bends (one per 8 ms, all equal).
    struct Case {
        const char* name;
        std::vector<PitchSegment> segments;
        VsqxMode mode;
        int32_t end, noteNumber;
        const char *lyric, *phonemes;
        size_t bends;
        int32_t pit;
    } cases[] = {
        {"a", {a}, M::NotesAndBends, 200, 57, "あ", "a", 25, 0},
        {"fixed", {a}, M::FixedNotesAndBends, 200, 65, "あ", "a", 25, -5461},
        {"notes only", {a}, M::NotesOnly, 200, 57, "あ", "a", 0, 0},
        {"ka", {segment(35, 60, 220, 0, 140)}, M::NotesAndBends, 200, 57, "か", "k a", 25, 0},
        {"ku", {segment(35, 60, 220, 6, 40)}, M::NotesAndBends, 100, 57, "く", "k M", 13, 0},
        // 220 Hz at level 4 is exported as 184 Hz (note 53.906...); the control takes no time.
        {"level 4", {control(57, 4), a}, M::NotesAndBends, 200, 54, "あ", "a", 25, -63},
        {"speed 0.6", {control(58, 0), a}, M::NotesAndBends, 120, 57, "あ", "a", 15, 0},
    };
    // Unit speed and pitch factors leave the model's times and pitches as they are, so only the
    // level and speed controls inside the cases change them.
    const pitcheditor::FixedSettingsFactors factors(1.0, 1.0, 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VsqxSequence seq = sequenceOf({model(c.segments)}, c.mode, factors);
        ASSERT_EQ(seq.notes.size(), 1u);
        const VsqxNote& note = seq.notes[0];
        EXPECT_EQ(note.startMs, 0);
        EXPECT_EQ(note.endMs, c.end);
        EXPECT_EQ(note.noteNumber, c.noteNumber);
        EXPECT_EQ(note.text.lyric, c.lyric);
        EXPECT_EQ(note.text.phonemes, c.phonemes);
        ASSERT_EQ(seq.bends.size(), c.bends);
        // One bend per 8 ms from time 0: 200 ms gives 0 … 192 (25 bends), and 100 ms gives 0 … 96
        // (13 bends). The pitch is constant, so every bend carries the same pit. In fixed mode,
        // −5461 of 8192 at bend range 12 is about −8 semitones, so note 65 still sounds at note
        // 57, which is 220 Hz.
        for (size_t i = 0; i < seq.bends.size(); ++i) {
            EXPECT_EQ(seq.bends[i].timeMs, int32_t(8 * i));
            EXPECT_EQ(seq.bends[i].pit, c.pit);
        }
        // No code-54 segment, so there are no wave parts.
        EXPECT_TRUE(seq.waveParts.empty());
    }
}

TEST(VsqxSequence, StartsFromTheCurrentSettingsFactors) {
    // Speed factor 0.5 and pitch factor 2: 200 ms at 440 Hz in the model are 100 ms at 220 Hz.
    const VsqxSequence seq = sequenceOf({model({segment(0, 200, 440)})}, VsqxMode::NotesAndBends,
                                        pitcheditor::FixedSettingsFactors(0.5, 2.0));
    // Speed 0.5 halves 200 ms to 100 ms, which gives 13 bends. The pitch factor of 2 brings 440 Hz
    // down to 220 Hz, which is note 57.
    ASSERT_EQ(seq.notes.size(), 1u);
    EXPECT_EQ(seq.notes[0].endMs, 100);
    EXPECT_EQ(seq.notes[0].noteNumber, 57);
    EXPECT_EQ(seq.bends.size(), 13u);
}

TEST(VsqxSequence, RowsFollowEachOtherWithALeadOnlyBeforeTheFirst) {
    // Row 1 starts 40 ms late; row 2 also, after a code-63 segment that gives no element.
    const VsqxSequence seq =
        sequenceOf({model({segment(0, 100, 220, 0, 0, 40)}), model({}),
                    model({segment(63, 50, 440, 0, 0, 40), segment(1, 100, 440, 0, 0, 90)})},
                   VsqxMode::NotesAndBends);
    ASSERT_EQ(seq.notes.size(), 2u);
    // Only the first row's 40 ms start delays its note. The empty middle row adds no time.
    EXPECT_EQ(seq.notes[0].startMs, 40);
    EXPECT_EQ(seq.notes[0].endMs, 140);
    // The third row's note begins right where the first one ended. Neither its own 40 ms start nor
    // the 50 ms code-63 segment before it moves it.
    EXPECT_EQ(seq.notes[1].startMs, 140);
    EXPECT_EQ(seq.notes[1].endMs, 240);
    EXPECT_EQ(seq.notes[1].noteNumber, 69);
    // No bend is made during the lead, so the first one falls where the first note starts.
    EXPECT_EQ(seq.bends.front().timeMs, 40);  // the 45 Hz lead makes no bend
}

TEST(VsqxSequence, MorasWithoutUsablePitchGiveNoNoteButTakeTheirTime) {
    // Nothing before the last node yields a note, but every node keeps its time except the
    // control: 100 + 50 + 30 + 100 = 280 ms, where the 440 Hz note starts.
    const auto list = listOf({
        {0, 100},                 // no pitch values
        {35, 50, tone(50, 220)},  // a consonant not followed by a vowel
        {40, 30, tone(30, 220)},
        {1, 100, std::vector<uint16_t>(13, 0)},  // unvoiced values only
        {57, 4},                                 // a control takes no time
        {2, 100, tone(100, 440)},
    });
    const VsqxSequence seq = buildVsqxSequence(list.get(), VsqxMode::NotesAndBends);
    ASSERT_EQ(seq.notes.size(), 1u);
    EXPECT_EQ(seq.notes[0].text.lyric, "う");
    EXPECT_EQ(seq.notes[0].startMs, 280);
    // 440 Hz is note 69, and its 100 ms gives 13 bends.
    EXPECT_EQ(seq.notes[0].noteNumber, 69);
    EXPECT_EQ(seq.bends.size(), 13u);
}

// The skeleton's resolution of 480 and tempo of 12500 (125 BPM) make one tick one millisecond, and
// 1920 ticks is one 4/4 measure. The part length is the next measure boundary after the last end.
// A note ending at 1919 gives 1920, and one ending at 1920 gives 3840. With nothing counted, the
// length stays at the 32-measure default of 61440.
TEST(VsqxSequence, PartLengthFromTheLastNoteOrFragment) {
    struct Case {
        const char* name;
        std::vector<NodeRecipe> nodes;
        int32_t playTime;
        size_t waveParts;
    } cases[] = {
        {"nothing", {}, 61440, 0},
        {"note ends at 1919", {{0, 1919, tone(1919, 220)}}, 1920, 0},
        {"note ends at 1920", {{0, 1920, tone(1920, 220)}}, 3840, 0},
        {"fragment after the note", {{0, 100, tone(100, 220)}, {54, 1900, {}, 3}}, 3840, 1},
        {"fixed sounds are not exported", {{54, 2500, {}, 1025}}, 61440, 0},
        {"a pause after the note does not count", {{0, 100, tone(100, 220)}, {50, 4000}}, 1920, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = listOf(c.nodes);
        const VsqxSequence seq = buildVsqxSequence(list.get(), VsqxMode::NotesAndBends);
        EXPECT_EQ(seq.partLengthTicks, c.playTime);
        ASSERT_EQ(seq.waveParts.size(), c.waveParts);
        if (c.waveParts > 0) {
            // The fragment follows the 100 ms note, so its part starts at 100 ms.
            EXPECT_EQ(seq.waveParts[0].timeMs, 100);
            EXPECT_EQ(seq.waveParts[0].soundNumber, 3);
        }
    }
}

// With nothing to export, the output must equal the table byte for byte, and no companion folder
// may be created.
TEST(VsqxDocument, EmptyDocumentIsTheWholeSkeleton) {
    testsupport::TestFolder folder;
    const std::string path = folder.file("empty.vsqx");
    const auto list = listOf({});
    ASSERT_TRUE(writeVsqxFiles(buildVsqxSequence(list.get(), VsqxMode::NotesAndBends),
                               VsqxMode::NotesAndBends, path, folder.path() + "/",
                               text::FragmentList()));
    EXPECT_EQ(readText(path), documentLines(kEmptyDocument));
    EXPECT_TRUE(parsesAsXml(path));
    EXPECT_FALSE(std::filesystem::exists(folder.file("empty.wavparts")));
}

// Mode 0 writes one PBS control of 12 at tick 0 plus 25 PIT bends, which makes 26 mCtrl blocks.
// Mode 1 writes none. Mode 2 starts its bends at −5461 because its note is raised to 65.
TEST(VsqxDocument, NotesAndBendsByMode) {
    testsupport::TestFolder folder;
    const text::FragmentList fragments;
    struct Case {
        const char* name;
        std::vector<PitchSegment> segments;
        VsqxMode mode;
        size_t controls;
        const char* firstBlocks;
    } cases[] = {
        {"mode 0",
         {segment(0, 200, 220)},
         VsqxMode::NotesAndBends,
         26,
         "\t\t\t<mCtrl>\r\n\t\t\t<posTick>0</posTick>\r\n\t\t\t<attr id=\"PIT\">0</attr>\r\n"
         "\t\t\t</mCtrl>\r\n\t\t\t<mCtrl>\r\n\t\t\t<posTick>0</posTick>\r\n"
         "\t\t\t<attr id=\"PBS\">12</attr>\r\n\t\t\t</mCtrl>\r\n\t\t\t<mCtrl>\r\n"
         "\t\t\t<posTick>8</posTick>\r\n"},
        {"mode 1", {segment(0, 200, 220)}, VsqxMode::NotesOnly, 0, ""},
        {"mode 2",
         {segment(0, 200, 220)},
         VsqxMode::FixedNotesAndBends,
         26,
         "\t\t\t<attr id=\"PIT\">-5461</attr>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VsqxSequence seq = sequenceOf({model(c.segments)}, c.mode);
        const std::string path = folder.file(std::string(c.name) + ".vsqx");
        ASSERT_TRUE(writeVsqxFiles(seq, c.mode, path, folder.path() + "/", fragments));
        EXPECT_TRUE(parsesAsXml(path));
        const std::string doc = readText(path);
        // Every line feed in the document belongs to a CRLF pair.
        EXPECT_EQ(countOf(doc, "\n"), countOf(doc, "\r\n"));
        EXPECT_EQ(doc.substr(doc.size() - 9), "</vsq3>\r\n");
        EXPECT_EQ(countOf(doc, "<mCtrl>"), c.controls);
        EXPECT_NE(doc.find(c.firstBlocks), std::string::npos);
        // The note ends at 200 ticks, inside the first measure, so the part is 1920 ticks long.
        EXPECT_NE(doc.find("\t\t\t<playTime>1920</playTime>\r\n"), std::string::npos);
        EXPECT_NE(doc.find("\t<seTrack>\r\n\t</seTrack>\r\n"), std::string::npos);
        const std::string noteNum = c.mode == VsqxMode::FixedNotesAndBends ? "65" : "57";
        EXPECT_NE(doc.find("\t\t\t<note>\r\n\t\t\t<posTick>0</posTick>\r\n"
                           "\t\t\t<durTick>200</durTick>\r\n\t\t\t<noteNum>" +
                           noteNum +
                           "</noteNum>\r\n\t\t\t<velocity>64</velocity>\r\n"
                           "\t\t\t<lyric><![CDATA[あ]]></lyric>\r\n"
                           "\t\t\t<phnms><![CDATA[a]]></phnms>\r\n\t\t\t<noteStyle>\r\n"
                           "\t\t\t\t<attr id=\"accent\">0</attr>\r\n"
                           "\t\t\t\t<attr id=\"bendDep\">0</attr>\r\n"
                           "\t\t\t\t<attr id=\"bendLen\">0</attr>\r\n"
                           "\t\t\t\t<attr id=\"decay\">0</attr>\r\n"
                           "\t\t\t\t<attr id=\"fallPort\">0</attr>\r\n"
                           "\t\t\t\t<attr id=\"opening\">127</attr>\r\n"
                           "\t\t\t\t<attr id=\"risePort\">0</attr>\r\n"
                           "\t\t\t\t<attr id=\"vibLen\">0</attr>\r\n"
                           "\t\t\t\t<attr id=\"vibType\">0</attr>\r\n"
                           "\t\t\t</noteStyle>\r\n\t\t\t</note>\r\n\t\t</musicalPart>\r\n"),
                  std::string::npos);
        // Bends come before the notes.
        if (c.controls > 0) {
            // The last control block must come before the first note block.
            EXPECT_LT(doc.rfind("</mCtrl>"), doc.find("<note>"));
        }
    }
}

TEST(VsqxDocument, WavePartsAreConvertedIntoTheCompanionFolder) {
    testsupport::TestFolder folder;
    // Sound 7 is a valid sine. Sound 9 has a header cut short, and sound 8 has no file at all.
    // Only 8 lacks a fragment entry.
    std::filesystem::create_directories(folder.file("prog/onpen"));
    folder.write("prog/onpen/7.wav", sineWave(1000, 16000));
    folder.write("prog/onpen/9.wav", std::string("RIFF\x04\0\0\0WAVE", 12));  // no "fmt " or "data"
    const text::FragmentList fragments({{7, u"笑い]]>x"}, {9, u"悪い"}});
    VsqxSequence seq;
    // Each part is a time in ms and a sound number. Sound 7 appears twice, at 0 and at 1200 ms.
    seq.waveParts = {{0, 7}, {500, 8}, {900, 9}, {1200, 7}};
    seq.partLengthTicks = 1920;
    const std::string out = folder.file("song.vsqx");
    ASSERT_TRUE(writeVsqxFiles(seq, VsqxMode::NotesAndBends, out, folder.file("prog/"), fragments));
    EXPECT_TRUE(parsesAsXml(out));

    const std::string part = folder.file("song.wavparts/7.wav");
    const auto info = wave::readWaveHeader(part);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, wave::WaveFormat::pcm16(1, 44100));
    // The copy is mono 16-bit at 44100 Hz. The 1000 samples at 22050 Hz become 2000 frames, and
    // the samples start at byte 46.
    EXPECT_EQ(info->dataOffset, 46u);
    EXPECT_EQ(info->frameCount, 2000u);
    // The samples keep their level: the peak of the middle stays near the source's.
    const std::string bytes = readText(part);
    int peak = 0;
    // Looks only at the middle 1000 of the 2000 frames, away from both ends of the converted
    // sound.
    for (size_t i = 500; i < 1500; ++i) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + 46 + 2 * i);
        peak = std::max(peak, std::abs(int(int16_t(wave::readLE16(p)))));
    }
    EXPECT_NEAR(peak, 16000, 800);
    // Parts whose source is missing or unreadable are left out of the folder, and also out of the
    // document: only the two parts of sound 7 remain there.
    EXPECT_FALSE(std::filesystem::exists(folder.file("song.wavparts/8.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("song.wavparts/9.wav")));

    const std::string doc = readText(out);
    // posTick is the part's time plus the four pre-measures of 1920 ticks (7680). playTime is 2000
    // frames at 44100 Hz, which is about 45.35 ms, written as 45. The name's "]]>" is split over
    // two CDATA sections so that it cannot end the first one early.
    const std::string block =
        "\t\t<wavPart>\r\n\t\t\t<posTick>7680</posTick>\r\n\t\t\t<playTime>45</playTime>\r\n"
        "\t\t\t<partName><![CDATA[笑い]]]]><![CDATA[>x]]></partName>\r\n"
        "\t\t\t<comment><![CDATA[笑い]]]]><![CDATA[>x]]></comment>\r\n"
        "\t\t\t<sampleRate>44100</sampleRate>\r\n\t\t\t<sampleReso>16</sampleReso>\r\n"
        "\t\t\t<channels>1</channels>\r\n\t\t\t<filePath><![CDATA[7.wav]]></filePath>\r\n"
        "\t\t</wavPart>\r\n";
    EXPECT_NE(doc.find("\t<seTrack>\r\n" + block), std::string::npos);
    EXPECT_EQ(countOf(doc, "<wavPart>"), 2u);
    // The second copy of sound 7, at 1200 ms, is placed at 7680 + 1200.
    EXPECT_NE(doc.find("<posTick>8880</posTick>"), std::string::npos);
}

TEST(VsqxDocument, WriteFailuresAreReported) {
    testsupport::TestFolder folder;
    const text::FragmentList fragments;
    VsqxSequence withPart;
    withPart.waveParts = {{0, 1}};
    // No such folder for the document.
    EXPECT_FALSE(writeVsqxFiles(VsqxSequence(), VsqxMode::NotesAndBends,
                                folder.file("missing/out.vsqx"), kBin + "/", fragments));
    // A file stands where the companion folder goes.
    folder.write("taken.wavparts", "x");
    EXPECT_FALSE(writeVsqxFiles(withPart, VsqxMode::NotesAndBends, folder.file("taken.vsqx"),
                                kBin + "/", fragments));
    // An existing document is replaced whole.
    const std::string out = folder.write("old.vsqx", std::string(100000, 'x'));
    EXPECT_TRUE(
        writeVsqxFiles(VsqxSequence(), VsqxMode::NotesAndBends, out, kBin + "/", fragments));
    EXPECT_TRUE(parsesAsXml(out));
}

TEST(VsqxSettings, ModeIsStoredUnderItsKey) {
    testsupport::TestFolder folder;
    platform::Profile settings(folder.write("MirelvaTalk.ini", ""));
    // A missing key reads as NotesAndBends.
    EXPECT_EQ(readVsqxMode(settings), VsqxMode::NotesAndBends);
    ASSERT_TRUE(storeVsqxMode(settings, VsqxMode::FixedNotesAndBends));
    // The mode is stored under section MirelvaTalk and key VSQXSetting as its number, so
    // FixedNotesAndBends is "2".
    EXPECT_EQ(settings.read("MirelvaTalk", "VSQXSetting"), "2");
    EXPECT_EQ(readVsqxMode(settings), VsqxMode::FixedNotesAndBends);
    // A stored number that is not a known mode also reads back as NotesAndBends.
    ASSERT_TRUE(settings.writeString("MirelvaTalk", "VSQXSetting", "7"));
    EXPECT_EQ(readVsqxMode(settings), VsqxMode::NotesAndBends);
}

TEST(VsqxCompanionFolder, ReplacesTheExtension) {
    // Only the last extension is replaced. A name without one gets ".wavparts" appended, and dots
    // in folder names are left alone.
    EXPECT_EQ(vsqxCompanionFolder("/a/b/song.vsqx"), "/a/b/song.wavparts");
    EXPECT_EQ(vsqxCompanionFolder("/a/b.c/song"), "/a/b.c/song.wavparts");
    EXPECT_EQ(vsqxCompanionFolder("song.x.vsqx"), "song.x.wavparts");
}

namespace {

class VsqxSessionTest : public ::testing::Test {
  protected:
    // Exports the fixture's session with its settings, fragments and prompter, taking data from
    // the build's binary folder. It returns whether the export reported success.
    bool runExport(const std::string& path) {
        VsqxExportOptions options;
        options.outputPath = path;
        options.dataFolder = kBin + "/";
        return exportVsqx(*m_session, *doc.settings, m_fragments, &m_prompter, options);
    }

    // Declared before the reference members, because members are initialized in declaration order
    // and those references bind into this fixture.
    testsupport::DocumentFixture doc;
    const testsupport::TestFolder& m_folder = doc.folder;
    const text::FragmentList& m_fragments = doc.fragments;
    platform::ScriptedPrompter& m_prompter = doc.prompter;
    std::unique_ptr<session::EditorSession>& m_session = doc.session;
};

}  // namespace

TEST_F(VsqxSessionTest, ExportsEveryRowWithItsFragment) {
    // The fixture's first fragment, named in the second row so that its sound becomes a wave part.
    const text::Fragment& laugh = m_fragments.entries()[0];
    ASSERT_TRUE(m_session->setRowText(0, u"かきくけこ。"));
    ASSERT_TRUE(m_session->appendRow(u"＜" + laugh.name + u"＞ありがとう。"));
    m_session->activateRow(0, true);
    ASSERT_EQ(m_session->synthesizeActiveRow(), 0);
    // An edit in the pitch editor, not yet stored in the row, is exported: 330 Hz is note 64.
    for (auto& segment : m_session->editor().model().segments) {
        std::fill(segment.pitchHz.begin(), segment.pitchHz.end(), 330.0);
    }
    const auto rowZero = m_session->editor().model().segments;
    // The time at which row 0 ends. The fragment of row 1 should start there.
    const double rowZeroMs = rowZero.back().endMs();
    // Drops earlier prompts, so the check after the export sees only what the export itself asked.
    m_prompter.clear();

    const std::string out = m_folder.file("talk.vsqx");
    ASSERT_TRUE(runExport(out));
    EXPECT_TRUE(m_prompter.texts().empty());  // nothing changed, nothing to ask
    EXPECT_TRUE(parsesAsXml(out));
    // The remembered row is active again with its model.
    EXPECT_EQ(m_session->activeIndex(), 0);
    EXPECT_EQ(m_session->editor().model().segments.size(), rowZero.size());

    const std::string doc = readText(out);
    EXPECT_NE(doc.find("<lyric><![CDATA[か]]></lyric>\r\n\t\t\t<phnms><![CDATA[k a]]></phnms>"),
              std::string::npos);
    EXPECT_NE(doc.find("<lyric><![CDATA[が]]></lyric>"), std::string::npos);
    EXPECT_EQ(doc.substr(doc.find("<noteNum>"), 23), "<noteNum>64</noteNum>\r\n");
    // Five notes for かきくけこ and five for ありがとう. The fragment gives a wave part, not notes.
    EXPECT_EQ(countOf(doc, "<note>"), 5u + 5u);  // かきくけこ, ありがとう
    // The fragment starts where row 0 ends.
    const size_t at = doc.find("<wavPart>\r\n\t\t\t<posTick>");
    ASSERT_NE(at, std::string::npos);
    const int partTick =
        std::atoi(doc.c_str() + at + std::string("<wavPart>\r\n\t\t\t<posTick>").size());
    // Takes off the 7680-tick pre-measure offset and compares the rest with row 0's length,
    // allowing one 8 ms pitch step.
    EXPECT_NEAR(partTick - 7680, rowZeroMs, 8);
    const auto part = wave::readWaveHeader(m_folder.file("talk.wavparts/") +
                                           std::to_string(laugh.number) + ".wav");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->format.sampleRate, 44100u);
    const auto source =
        wave::readWaveHeader(kBin + "/onpen/" + std::to_string(laugh.number) + ".wav");
    ASSERT_TRUE(source);
    // The part is written at 44100 Hz and holds twice the source's frames.
    EXPECT_EQ(part->frameCount, 2 * source->frameCount);

    // A changed row is asked about; a document that cannot be written is reported.
    ASSERT_TRUE(m_session->setRowText(1, u"さようなら。"));
    m_prompter.queueAnswer(platform::PromptAnswer::No);
    EXPECT_FALSE(runExport(m_folder.file("missing/talk.vsqx")));
    EXPECT_EQ(m_prompter.texts(),
              (std::vector<std::string>{session::kRowsUpdatedQuestion, kVsqxWriteFailedMessage}));
}
