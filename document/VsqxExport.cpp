/*
 * Exports the document's speech as a vsq3 XML sequence with its wave parts. exportVsqx brings
 * every row up to date and loads each row's pitch-editor record. buildVsqxPhoneList turns those
 * records into one phone list at the current speed and pitch factors. buildVsqxSequence walks that
 * list with a millisecond clock, making one note per mora and, unless notes only, one pitch bend
 * per voiced pitch point. writeVsqxFiles converts each referenced sound file from 22050 to 44100
 * Hz once, writes the XML through composeVsqxDocument, then writes the converted sounds into a
 * companion folder named after the output.
 */
#include "document/VsqxExport.h"

#include "dsp/SampleRateConverter.h"
#include "pitcheditor/PitchEditorState.h"
#include "pitcheditor/PitchModel.h"
#include "pitcheditor/SettingsFactors.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
#include "platform/Prompter.h"
#include "platform/Text.h"
#include "session/EditorSession.h"
#include "synthesis/EngineSetup.h"
#include "synthesis/SynthesisSettings.h"
#include "text/FragmentList.h"
#include "wave/ByteOrder.h"
#include "wave/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <new>

namespace mirelva::document {
namespace {

// Maps the stored setting to a mode: 1 is NotesOnly and 2 is FixedNotesAndBends. Every other
// value, including the 0 that readVsqxMode falls back to, is NotesAndBends.
VsqxMode modeFromValue(int value) {
    switch (value) {
        case 1:
            return VsqxMode::NotesOnly;
        case 2:
            return VsqxMode::FixedNotesAndBends;
        default:
            return VsqxMode::NotesAndBends;
    }
}

// The vowel rows a, i, u, e, o.
constexpr const char* kVowelPhonemes[5] = {"a", "i", "M", "e", "o"};

// The lyric and phoneme symbol of one consonant before each vowel row, indexed 0-4 as a, i, u, e,
// o; vsqxMoraText joins the phoneme with kVowelPhonemes of the same row.
struct ConsonantRow {
    const char* lyric[5];
    const char* phoneme[5];
};

// Codes 7 to 36, by the vowel row that follows.
constexpr ConsonantRow kConsonants[30] = {
    {{"ら", "り", "る", "れ", "ろ"}, {"4", "4'", "4", "4", "4"}},                    // r
    {{"りゃ", "り", "りゅ", "れ", "りょ"}, {"4'", "4'", "4'", "4'", "4'"}},          // rY
    {{"わ", "うぃ", "う", "うぇ", "うぉ"}, {"w", "w", "w", "w", "w"}},               // w
    {{"や", "い", "ゆ", "いぇ", "よ"}, {"j", "j", "j", "j", "j"}},                   // y
    {{"な", "に", "ぬ", "ね", "の"}, {"n", "J", "n", "n", "n"}},                     // n
    {{"にゃ", "に", "にゅ", "にぇ", "にょ"}, {"J", "J", "J", "J", "J"}},             // nY
    {{"ま", "み", "む", "め", "も"}, {"m", "m'", "m", "m", "m"}},                    // m
    {{"みゃ", "み", "みゅ", "みぇ", "みょ"}, {"m'", "m'", "m'", "m'", "m'"}},        // mY
    {{"が", "ぎ", "ぐ", "げ", "ご"}, {"N\\", "N\\", "N\\", "N\\", "N\\"}},           // x
    {{"ぎゃ", "ぎ", "ぎゅ", "ぎぇ", "ぎょ"}, {"N'", "N'", "N'", "N'", "N'"}},        // xY
    {{"ざ", "じ", "ず", "ぜ", "ぞ"}, {"dz", "dZ", "dz", "dz", "dz"}},                // z
    {{"じゃ", "じ", "じゅ", "じぇ", "じょ"}, {"dZ", "dZ", "dZ", "dZ", "dZ"}},        // j
    {{"ば", "び", "ぶ", "べ", "ぼ"}, {"b", "b'", "b", "b", "b"}},                    // b
    {{"びゃ", "び", "びゅ", "びぇ", "びょ"}, {"b'", "b'", "b'", "b'", "b'"}},        // bY
    {{"だ", "でぃ", "づ", "で", "ど"}, {"d", "d'", "d", "d", "d"}},                  // d
    {{"じゃ", "じ", "でゅ", "じぇ", "じょ"}, {"dZ", "dZ'", "d'", "dZ'", "dZ'"}},     // dY
    {{"が", "ぎ", "ぐ", "げ", "ご"}, {"g", "g'", "g", "g", "g"}},                    // g
    {{"ぎゃ", "ぎ", "ぎゅ", "ぎぇ", "ぎょ"}, {"g'", "g'", "g'", "g'", "g'"}},        // gY
    {{"ふぁ", "ふぃ", "ふゅ", "ふぇ", "ふぉ"}, {"p\\", "p'", "p\\", "p\\", "p\\"}},  // f
    {{"ひゃ", "ひ", "ひゅ", "ひぇ", "ひょ"}, {"C", "C", "C", "C", "C"}},             // hY
    {{"きゃ", "き", "きゅ", "け", "きょ"}, {"k'", "k'", "k'", "k", "k'"}},           // kY
    {{"た", "てぃ", "つ", "て", "と"}, {"t", "t'", "t", "t", "t"}},                  // t
    {{"ぴゃ", "ぴ", "ぴゅ", "ぴぇ", "ぴょ"}, {"p'", "p'", "p'", "p'", "p'"}},        // pY
    {{"は", "ひ", "ふ", "へ", "ほ"}, {"h", "C", "p\\", "h", "h"}},                   // h
    {{"さ", "し", "す", "せ", "そ"}, {"s", "s", "s", "s", "s"}},                     // s
    {{"しゃ", "し", "しゅ", "しぇ", "しょ"}, {"S", "S", "S", "S", "S"}},             // sH
    {{"ちゃ", "ち", "ちゅ", "ちぇ", "ちょ"}, {"tS", "tS", "tS", "tS", "tS"}},        // cH
    {{"つぁ", "つぃ", "つ", "つぇ", "つぉ"}, {"ts", "ts", "ts", "ts", "ts"}},        // tS
    {{"か", "き", "く", "け", "こ"}, {"k", "k'", "k", "k", "k"}},                    // k
    {{"ぱ", "ぴ", "ぷ", "ぺ", "ぽ"}, {"p", "p'", "p", "p", "p"}},                    // p
};

// Codes 0-6 and 37-39, which make a mora alone.
std::optional<VsqxMoraText> singleMoraText(int32_t code) {
    // Devoiced i and u give the same text as their voiced vowels; the geminate and the long vowel
    // are notes of their own. Every other code gives nothing.
    switch (code) {
        case phonelist::kPhoneA:
            return VsqxMoraText{"あ", "a"};
        case phonelist::kPhoneI:
        case phonelist::kPhoneVoicelessI:
            return VsqxMoraText{"い", "i"};
        case phonelist::kPhoneU:
        case phonelist::kPhoneVoicelessU:
            return VsqxMoraText{"う", "M"};
        case phonelist::kPhoneE:
            return VsqxMoraText{"え", "e"};
        case phonelist::kPhoneO:
            return VsqxMoraText{"お", "o"};
        case phonelist::kPhoneN:
            return VsqxMoraText{"ん", "N"};
        case phonelist::kPhoneGeminate:
            return VsqxMoraText{"っ", "Sil"};
        case phonelist::kPhoneLongVowel:
            return VsqxMoraText{"-", "-"};
        default:
            return std::nullopt;
    }
}

// The five vowels and the two devoiced ones; vsqxMoraText turns these codes into rows of
// kConsonants.
bool isVowel(int32_t code) {
    return code >= phonelist::kPhoneA && code <= phonelist::kPhoneVoicelessU;
}

// A code in this range indexes kConsonants at code - kPhoneFirstConsonant.
bool isConsonant(int32_t code) {
    return code >= phonelist::kPhoneFirstConsonant && code <= phonelist::kPhoneLastConsonant;
}

// Flat pitch for each point of the lead silence that buildVsqxPhoneList inserts before a first
// segment moved away from 0.
constexpr uint16_t kLeadPitchHz = 45;

// Appends elements to a list under construction.
class ListBuilder {
  public:
    // Creates a node through makePhoneNode (with no pitch pointer when `pitch` is empty) and links
    // it after the last one. The first node becomes the owned head, and later ones hang off the
    // chain. A failed allocation throws std::bad_alloc, and the list built so far stays owned by
    // m_list.
    PhoneNode* append(int32_t code, uint16_t durationMs, const std::vector<uint16_t>& pitch = {}) {
        PhoneNode* node = phonelist::makePhoneNode(
            code, durationMs, pitch.empty() ? nullptr : pitch.data(), pitch.size());
        if (!node) {
            throw std::bad_alloc();
        }
        if (m_last) {
            m_last->next = node;
        } else {
            m_list.reset(node);
        }
        m_last = node;
        return node;
    }

    // Hands the whole list to the caller once the last element is appended.
    phonelist::OwnedPhoneList take() { return std::move(m_list); }

  private:
    phonelist::OwnedPhoneList m_list;
    // Tail of the chain, so each append is constant time; null until the first append.
    PhoneNode* m_last = nullptr;
};

// A pitch value as a note number.
double noteOf(uint16_t hz) {
    // Equal temperament with 440 Hz as note 69: 220 Hz gives 57 and 880 Hz gives 81.
    return 12.0 * std::log2(double(hz) / 440.0) + 69.0;
}

// One voiced pitch point: its absolute time in ms, later written unchanged as a tick, and its
// fractional note number.
struct TimedValue {
    int32_t timeMs;
    double note;
};

// The voiced pitch values of `node` (one per 8 ms from `startMs`) that lie before `endMs`.
void collectValues(const PhoneNode* node, int64_t startMs, int64_t endMs,
                   std::vector<TimedValue>& out) {
    // Sound nodes hold a sound number in pitchBytes rather than a pitch length, so they are
    // skipped. A node without pitch adds nothing.
    if (!node || !node->pitch || node->phonemeCode == phonelist::kPhoneSound) {
        return;
    }
    const size_t count = node->pitchBytes / sizeof(uint16_t);
    for (size_t i = 0; i < count; ++i) {
        const int64_t time = startMs + int64_t(i) * pitcheditor::kPitchStepMs;
        // Points at or past the mora's end are dropped, so pitch that runs longer than the node's
        // own time does not leak into the next note.
        if (time >= endMs) {
            break;
        }
        const uint16_t hz = node->pitch[i];
        // A zero value marks an unvoiced point and gives no bend.
        if (hz > 0) {
            out.push_back({int32_t(time), noteOf(hz)});
        }
    }
}

// Codes 41-44 and 55-62 carry a control value in their duration field, not a time.
bool takesNoTime(int32_t code) {
    // Such elements leave buildVsqxSequence's clock where it is.
    return (code >= phonelist::kPhoneAT0 && code <= phonelist::kPhoneWT1) ||
           (code >= phonelist::kPhoneFirstControl && code <= phonelist::kPhoneLastControl);
}

// Source files are read two bytes per sample at kSourceRate and written at kPartRate, the rate
// that writeWaveParts declares for every wave part.
constexpr uint32_t kSourceRate = 22050;
constexpr uint32_t kPartRate = 44100;
// Bytes per read, that is 1024 input samples; at the 2:1 rate their roughly 2048 output samples
// fit the 4096-float output buffer.
constexpr size_t kReadBlockBytes = 2048;

// Scales [-1, 1) to 16 bits with clamping: 0.5 gives 16384, and 1.0 gives 32768, which is clamped
// to 32767. Anything at or below -1.0 gives -32768. The negated comparison also catches NaN, which
// becomes 0.
int16_t toSample(float value) {
    const double scaled = double(value) * 32768.0;
    if (!(scaled > -32768.0)) {
        return std::isnan(scaled) ? int16_t(0) : int16_t(-32768);
    }
    return scaled >= 32767.0 ? int16_t(32767) : int16_t(scaled);
}

// Closes the converter when the conversion ends, however it ends.
struct ConverterGuard {
    dsp::ConverterOp& op;
    // Runs on every return from convertFragmentWave once the converter is open, including the
    // failed process and flush steps.
    ~ConverterGuard() {
        op.command = dsp::kConverterClose;
        dsp::runConverter(op);
    }
};

// Closes the source file when its owner goes out of scope; unique_ptr does not call it for null.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Each float is clamped by toSample and stored as little-endian 16 bits, two bytes per sample.
void appendSamples(std::string& out, const float* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t bytes[2];
        wave::writeLE16(bytes, uint16_t(toSample(samples[i])));
        out.append(reinterpret_cast<const char*>(bytes), 2);
    }
}

// The header of a mono 16-bit PCM file at `rate` with `dataBytes` of samples.
std::string waveHeader(uint32_t rate, uint32_t dataBytes) {
    // Fills in fixed offsets. The RIFF size at 4 is the header minus 8 plus the data. The format
    // block is copied at 20, with its length at 16. The data tag and size sit at 38 and 42, so the
    // format block fills the 18 bytes from 20 to 37.
    std::string header(wave::WaveWriter::kHeaderSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(header.data());
    const auto format = wave::WaveFormat::pcm16(1, rate).toBytes();
    std::copy_n("RIFF", 4, header.begin());
    wave::writeLE32(p + 4, wave::WaveWriter::kHeaderSize - 8 + dataBytes);
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    wave::writeLE32(p + 16, uint32_t(format.size()));
    std::copy(format.begin(), format.end(), p + 20);
    std::copy_n("data", 4, header.begin() + 38);
    wave::writeLE32(p + 42, dataBytes);
    return header;
}

// Text inside a CDATA section; a "]]>" in the text is split over two sections so that it
// cannot end the section early.
std::string cdata(std::string_view text) {
    // Example: "a]]>b" becomes "<![CDATA[a]]]]><![CDATA[>b]]>". The first section ends after "a]]"
    // and the ">" opens the next one, so the parsed text is unchanged.
    std::string out = "<![CDATA[";
    size_t at = 0;
    for (size_t hit; (hit = text.find("]]>", at)) != std::string_view::npos; at = hit + 2) {
        out.append(text.substr(at, hit + 2 - at));
        out += "]]><![CDATA[";
    }
    out.append(text.substr(at));
    out += "]]>";
    return out;
}

// Accumulates the document line by line; each line is indented with `tabs` tab characters and
// ended with CRLF.
class Lines {
  public:
    void add(int tabs, std::string_view line) {
        m_text.append(size_t(tabs), '\t');
        m_text.append(line);
        m_text += "\r\n";
    }
    // Every line of the list gets the same indentation.
    void add(int tabs, std::initializer_list<std::string_view> lines) {
        for (std::string_view line : lines) {
            add(tabs, line);
        }
    }
    std::string take() { return std::move(m_text); }

  private:
    std::string m_text;
};

// <name>value</name> for numbers. The text overload wraps its text in CDATA, so lyrics and names
// need no escaping.
std::string element(std::string_view name, int64_t value) {
    std::string out = "<";
    out.append(name).append(">").append(std::to_string(value)).append("</").append(name) += ">";
    return out;
}

std::string element(std::string_view name, std::string_view cdataText) {
    std::string out = "<";
    out.append(name).append(">").append(cdata(cdataText)).append("</").append(name) += ">";
    return out;
}

constexpr const char* kNamespace = "http://www.yamaha.co.jp/vocaloid/schema/vsq3/";
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// Each bend becomes a PIT control at its time. Right after the first one, a single PBS control of
// 12 at tick 0 sets the bend range, matching buildVsqxSequence's scaling, where 8192 is 12
// semitones. An empty list writes no PBS control either.
void writeBends(Lines& out, const std::vector<VsqxPitchBend>& bends) {
    for (size_t i = 0; i < bends.size(); ++i) {
        out.add(3, {"<mCtrl>", element("posTick", bends[i].timeMs)});
        out.add(3, std::string("<attr id=\"PIT\">") + std::to_string(bends[i].pit) + "</attr>");
        out.add(3, "</mCtrl>");
        if (i == 0) {
            out.add(3,
                    {"<mCtrl>", "<posTick>0</posTick>", "<attr id=\"PBS\">12</attr>", "</mCtrl>"});
        }
    }
}

// One note per mora, its duration computed in 64 bits as end minus start. Velocity and every
// note-style attribute are fixed, so only time, note number and text vary.
void writeNotes(Lines& out, const std::vector<VsqxNote>& notes) {
    for (const VsqxNote& note : notes) {
        out.add(3, {"<note>", element("posTick", note.startMs),
                    element("durTick", int64_t(note.endMs) - note.startMs),
                    element("noteNum", note.noteNumber), "<velocity>64</velocity>",
                    element("lyric", note.text.lyric), element("phnms", note.text.phonemes),
                    "<noteStyle>"});
        out.add(4, {"<attr id=\"accent\">0</attr>", "<attr id=\"bendDep\">0</attr>",
                    "<attr id=\"bendLen\">0</attr>", "<attr id=\"decay\">0</attr>",
                    "<attr id=\"fallPort\">0</attr>", "<attr id=\"opening\">127</attr>",
                    "<attr id=\"risePort\">0</attr>", "<attr id=\"vibLen\">0</attr>",
                    "<attr id=\"vibType\">0</attr>"});
        out.add(3, {"</noteStyle>", "</note>"});
    }
}

// Wave parts go into the sequence-effects track. The musical part is placed at
// kVsqxPartStartTicks, so each wave part's time gets the same offset. filePath names
// soundNumber.wav, the name writeVsqxFiles gives the converted file in the companion folder.
void writeWaveParts(Lines& out, const std::vector<VsqxWavePartEntry>& parts) {
    for (const VsqxWavePartEntry& part : parts) {
        out.add(2, "<wavPart>");
        out.add(3, {element("posTick", int64_t(part.timeMs) + kVsqxPartStartTicks),
                    element("playTime", part.playTicks), element("partName", part.name),
                    element("comment", part.name), "<sampleRate>44100</sampleRate>",
                    "<sampleReso>16</sampleReso>", "<channels>1</channels>",
                    element("filePath", std::to_string(part.soundNumber) + ".wav")});
        out.add(2, "</wavPart>");
    }
}

}  // namespace

// A missing key reads as 0, which modeFromValue turns into NotesAndBends.
VsqxMode readVsqxMode(const platform::Profile& settings) {
    return modeFromValue(settings.readInt(platform::kMainSection, kVsqxSettingKey, 0));
}

// Stores the mode's integer value; the next readVsqxMode sends it back through modeFromValue.
bool storeVsqxMode(platform::Profile& settings, VsqxMode mode) {
    return settings.writeInt(platform::kMainSection, kVsqxSettingKey, int(mode));
}

// A vowel, ん, っ or long vowel gives its own text. A consonant needs a vowel after it: the row
// labelled k with a gives か and "k a", and with devoiced u it takes row 2 and gives く and "k M". A
// consonant followed by anything else gives nothing.
std::optional<VsqxMoraText> vsqxMoraText(int32_t code, int32_t vowelCode) {
    if (!isConsonant(code)) {
        return singleMoraText(code);
    }
    if (!isVowel(vowelCode)) {
        return std::nullopt;
    }
    // The devoiced vowels 5 and 6 take the rows of i and u.
    const int32_t row = vowelCode > phonelist::kPhoneO ? vowelCode - 4 : vowelCode;
    // isConsonant has already bounded the code, so its offset from kPhoneFirstConsonant is a valid
    // row of kConsonants.
    const ConsonantRow& consonant = kConsonants[code - phonelist::kPhoneFirstConsonant];
    return VsqxMoraText{consonant.lyric[row],
                        std::string(consonant.phoneme[row]) + " " + kVowelPhonemes[row]};
}

// Builds one phone list across all rows. Durations are multiplied by the speed factor v and pitch
// values divided by the pitch factor k. Both start from the settings and change when a speed or
// pitch control segment is passed. Segments that are not timed, sounds or controls add nothing to
// the list.
phonelist::OwnedPhoneList buildVsqxPhoneList(const std::vector<pitcheditor::PitchModel>& rows,
                                             const pitcheditor::SettingsFactors& settings) {
    double v = pitcheditor::usableFactor(settings.speedFactor());
    double k = pitcheditor::usableFactor(settings.pitchFactor());
    // Only the two control codes change a factor; every other segment leaves v and k as they are.
    const auto applyControl = [&](const pitcheditor::PitchSegment& segment) {
        if (segment.code == phonelist::kPhoneSpeedControl) {
            v = pitcheditor::usableFactor(settings.speedFactorAt(segment.param));
        } else if (segment.code == phonelist::kPhonePitchControl) {
            k = pitcheditor::usableFactor(synthesis::pitchFactor(segment.param));
        }
    };

    ListBuilder list;
    bool first = true;
    for (const pitcheditor::PitchModel& model : rows) {
        for (const pitcheditor::PitchSegment& segment : model.segments) {
            const int32_t code = segment.code;
            if (first) {
                // Silence before a first segment that was moved away from 0.
                applyControl(segment);
                // applyControl just before this lets a control in the first segment scale the lead
                // too. For example, a start of 120 ms at v = 0.5 gives a silence of about 60 ms
                // with pitchPointCount of that many points.
                const uint16_t leadMs = pitcheditor::toU16(segment.startMs * v);
                if (leadMs > 0) {
                    list.append(phonelist::kPhoneTimedMark, leadMs,
                                std::vector<uint16_t>(size_t(pitcheditor::pitchPointCount(leadMs)),
                                                      kLeadPitchHz));
                }
            }
            // Elements that take time and carry pitch: codes up to kPhoneTimedMark, the PH0 to BP3
            // range, and QQ only when it is the very first segment.
            const bool timed = (code >= 0 && code <= phonelist::kPhoneTimedMark) ||
                               (code >= phonelist::kPhonePH0 && code <= phonelist::kPhoneBP3) ||
                               (code == phonelist::kPhoneQQ && first);
            if (timed) {
                // The pitch at the durations of speed v: the total × v split by the duration
                // rule, the pitch resampled to the points of that total.
                const double total = segment.totalMs() * v;
                // The scaled total is clamped to 0..1e9 ms before conversion, so a huge or
                // negative product still fits int32.
                const int32_t totalMs = total >= 1e9 ? int32_t(1e9)
                                        : total > 0  ? int32_t(total)
                                                     : 0;
                const pitcheditor::SplitDuration split =
                    pitcheditor::splitDuration(segment, totalMs);
                // The pitch covers head and tail together, so a consonant-vowel pair carries all
                // its pitch on the consonant node and the vowel node gets none. buildVsqxSequence
                // reads the pair's pitch from the first node across both durations.
                const int32_t count =
                    pitcheditor::pitchPointCount(int64_t(split.headMs) + split.tailMs);
                const std::vector<double> work =
                    pitcheditor::resamplePitch(segment.pitchHz, size_t(count));
                std::vector<uint16_t> pitch(work.size());
                for (size_t i = 0; i < work.size(); ++i) {
                    // Each resampled value is divided by the pitch factor k in effect at this
                    // segment and converted with toU16.
                    pitch[i] = pitcheditor::toU16(work[i] / k);
                }
                list.append(code, pitcheditor::nodeDurationMs(segment.headMs * v), pitch);
                if (segment.isConsonantVowel()) {
                    // The vowel of a consonant-vowel segment becomes its own node, its code taken
                    // from param and its time from the tail at speed v.
                    list.append(segment.param, pitcheditor::nodeDurationMs(segment.tailMs * v));
                }
            } else if (code == phonelist::kPhoneSound) {
                // A sound keeps its unscaled head time. Its sound number goes into pitchBytes,
                // where buildVsqxSequence and collectValues look for it.
                list.append(code, pitcheditor::toU16(segment.headMs))->pitchBytes =
                    uint32_t(segment.param);
            } else if (pitcheditor::isUntimedControlCode(code) ||
                       pitcheditor::isControlRecordCode(code)) {
                // Controls and records keep their parameter in the duration field; takesNoTime
                // keeps the listed codes from advancing buildVsqxSequence's clock.
                list.append(code, pitcheditor::toU16(segment.param));
            }
            // Applied after appending, so a control changes v or k from the following segment on.
            // For the first segment this repeats the earlier call with the same result.
            applyControl(segment);
            first = false;
        }
    }
    return list.take();
}

// Rounds the content end down to a whole measure and adds one, so the part always ends after its
// content. With 1920-tick measures, ends of 0, 1919 and 1920 give 1920, 1920 and 3840. A negative
// end counts as 0, and no content gives kVsqxEmptyPartTicks.
int32_t vsqxPartLength(std::optional<int32_t> contentEndMs) {
    if (!contentEndMs) {
        return kVsqxEmptyPartTicks;
    }
    const int32_t end = std::max(*contentEndMs, 0);
    return end / kVsqxMeasureTicks * kVsqxMeasureTicks + kVsqxMeasureTicks;
}

// Walks the phone list with a clock t in ms. The note number is the rounded mean of the mora's
// voiced points (60.4 gives 60, 60.5 gives 61), or kVsqxFixedNoteNumber in FixedNotesAndBends. A
// mora with no voiced point makes no note but still advances t. Sound nodes below
// kVsqxFirstFixedSound become wave parts.
VsqxSequence buildVsqxSequence(const PhoneNode* list, VsqxMode mode) {
    VsqxSequence sequence;
    std::optional<int32_t> contentEnd;
    int64_t t = 0;
    std::vector<TimedValue> values;
    for (const PhoneNode* node = list; node; node = node->next) {
        const int32_t code = node->phonemeCode;
        const int64_t duration = node->durationMs;
        // Codes 0 up to kPhoneLongVowel make moras; a consonant takes the node after it as its
        // vowel, and vsqxMoraText decides whether the pair gives text.
        if (code >= 0 && code <= phonelist::kPhoneLongVowel) {
            const PhoneNode* vowel = isConsonant(code) ? node->next : nullptr;
            const std::optional<VsqxMoraText> text =
                vsqxMoraText(code, vowel ? int32_t(vowel->phonemeCode) : -1);
            if (!text) {
                // A consonant without its vowel: no note; the next element is walked as usual.
                t += duration;
                continue;
            }
            const int64_t end = t + duration + (vowel ? int64_t(vowel->durationMs) : 0);
            values.clear();
            collectValues(node, t, end, values);
            if (vowel) {
                collectValues(vowel, t + duration, end, values);
            }
            if (!values.empty()) {
                double sum = 0;
                for (const TimedValue& value : values) {
                    sum += value.note;
                }
                const int32_t number = mode == VsqxMode::FixedNotesAndBends
                                           ? kVsqxFixedNoteNumber
                                           : int32_t(sum / double(values.size()) + 0.5);
                sequence.notes.push_back({number, int32_t(t), int32_t(end), *text});
                // contentEnd follows the last note or wave part met, and that value sets the part
                // length.
                contentEnd = int32_t(end);
                if (mode != VsqxMode::NotesOnly) {
                    for (const TimedValue& value : values) {
                        // The offset in cents, scaled so that 1200 cents is 8192: half a semitone
                        // above the note gives 341.
                        const double pit = (value.note - number) * 100.0 / 2400.0 * 16384.0;
                        sequence.bends.push_back({value.timeMs, int32_t(pit)});
                    }
                }
            }
            // The vowel's time is already in `end`; pointing `node` at the vowel makes the loop's
            // advance step past it.
            t = end;
            if (vowel) {
                node = vowel;
            }
            continue;
        }
        // pitchBytes holds the sound number here; numbers from kVsqxFirstFixedSound up give no
        // wave part.
        if (code == phonelist::kPhoneSound && node->pitchBytes < uint32_t(kVsqxFirstFixedSound)) {
            sequence.waveParts.push_back({int32_t(t), int32_t(node->pitchBytes)});
            contentEnd = int32_t(t + duration);
        }
        if (!takesNoTime(code)) {
            t += duration;
        }
    }
    sequence.partLengthTicks = vsqxPartLength(contentEnd);
    return sequence;
}

// Reads a sound file as little-endian 16-bit samples at kSourceRate, resamples them to kPartRate
// and returns the whole output wave file in memory, with its frame count and length in ms. Nothing
// is returned when the header cannot be read, the output would not fit a 32-bit size, the file
// cannot be opened or positioned, or the converter fails.
std::optional<VsqxWaveAudio> convertFragmentWave(const std::string& sourcePath) {
    const std::optional<wave::WaveInfo> info = wave::readWaveHeader(sourcePath);
    if (!info) {
        return std::nullopt;
    }
    // Two output samples per input sample: a part whose data would outgrow the 32-bit size
    // fields cannot be written as a wave file.
    const uint64_t inputSamples = info->dataBytes / 2;
    if (inputSamples * 4 > std::numeric_limits<uint32_t>::max() - wave::WaveWriter::kHeaderSize) {
        return std::nullopt;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(sourcePath.c_str(), "rb"));
    if (!file || std::fseek(file.get(), long(info->dataOffset), SEEK_SET) != 0) {
        return std::nullopt;
    }

    dsp::ConverterOp op;
    if (dsp::openConverter(kPartRate, op, kSourceRate) != dsp::SampleRateConverter::kOk) {
        return std::nullopt;
    }
    // From here on, every return passes through the guard, which closes the converter.
    ConverterGuard guard{op};

    VsqxWaveAudio audio;
    // A placeholder header of size 0 reserves the space; it is replaced once the data length is
    // known.
    audio.fileBytes = waveHeader(kPartRate, 0);
    uint8_t block[kReadBlockBytes];
    float input[kReadBlockBytes / 2];
    float output[kReadBlockBytes * 2];
    // Bytes still to read, as whole samples only; an odd last byte of the data is never read.
    uint64_t left = uint64_t(inputSamples) * 2;
    while (left > 0) {
        const size_t want = size_t(std::min<uint64_t>(left, sizeof block));
        // Rounded down to whole samples. A short read is still processed and then ends the loop.
        const size_t got = std::fread(block, 1, want, file.get()) / 2 * 2;
        if (got == 0) {
            break;
        }
        left -= got;
        for (size_t i = 0; i < got / 2; ++i) {
            input[i] = float(int16_t(wave::readLE16(block + 2 * i))) / 32768.0f;
        }
        op.command = dsp::kConverterProcess;
        op.input = input;
        op.inputBytes = uint32_t(got / 2 * sizeof(float));
        op.output = output;
        op.outputCapacityBytes = sizeof output;
        if (dsp::runConverter(op) != dsp::SampleRateConverter::kOk) {
            return std::nullopt;
        }
        appendSamples(audio.fileBytes, output, op.producedBytes / sizeof(float));
        if (got < want) {
            break;
        }
    }
    op.input = nullptr;
    op.inputBytes = 0;
    // After the input, the converter is flushed until a call fills less than the whole buffer,
    // which shows nothing more is pending.
    do {
        op.command = dsp::kConverterFlush;
        op.output = output;
        op.outputCapacityBytes = sizeof output;
        if (dsp::runConverter(op) != dsp::SampleRateConverter::kOk) {
            return std::nullopt;
        }
        appendSamples(audio.fileBytes, output, op.producedBytes / sizeof(float));
    } while (op.producedBytes == sizeof output);

    const uint32_t dataBytes = uint32_t(audio.fileBytes.size() - wave::WaveWriter::kHeaderSize);
    const std::string header = waveHeader(kPartRate, dataBytes);
    audio.fileBytes.replace(0, header.size(), header);
    audio.frames = dataBytes / 2;
    // Milliseconds are used as ticks: 44100 frames give 1000.
    audio.durationTicks = int32_t(std::lround(double(audio.frames) / kPartRate * 1000.0));
    return audio;
}

// Writes the XML with fixed voice, mixer, tempo and style settings. One musical part holds the
// bends (unless NotesOnly) and then the notes, and the sequence-effects track gets one wave part
// per entry. With 480 ticks per quarter and the tempo field 12500 (125.00 beats a minute), a
// quarter lasts 480 ms, so one tick is one millisecond.
std::string composeVsqxDocument(const VsqxSequence& sequence, VsqxMode mode,
                                const std::vector<VsqxWavePartEntry>& waveParts) {
    Lines out;
    out.add(0, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
    out.add(0, std::string("<vsq3 xmlns=\"") + kNamespace + "\"");
    out.add(3, std::string("xmlns:xsi=\"") + kSchemaInstance + "\"");
    out.add(3, std::string("xsi:schemaLocation=\"") + kNamespace + " vsq3.xsd\">");
    out.add(1, {"<vender><![CDATA[Yamaha corporation]]></vender>",
                "<version><![CDATA[3.0.0.11]]></version>", "<vVoiceTable>"});
    out.add(2, "<vVoice>");
    out.add(3, {"<vBS>0</vBS>", "<vPC>0</vPC>", "<compID><![CDATA[QZ7MXR2WPL4VTN8D]]></compID>",
                "<vVoiceName><![CDATA[Mirelva_Native]]></vVoiceName>", "<vVoiceParam>"});
    out.add(4, {"<bre>0</bre>", "<bri>0</bri>", "<cle>0</cle>", "<gen>0</gen>", "<ope>0</ope>"});
    out.add(3, "</vVoiceParam>");
    out.add(2, "</vVoice>");
    out.add(1, {"</vVoiceTable>", "<mixer>"});
    out.add(2, "<masterUnit>");
    out.add(3, {"<outDev>0</outDev>", "<retLevel>0</retLevel>", "<vol>0</vol>"});
    out.add(2, {"</masterUnit>", "<vsUnit>"});
    out.add(3, {"<vsTrackNo>0</vsTrackNo>", "<inGain>0</inGain>", "<sendLevel>-898</sendLevel>",
                "<sendEnable>0</sendEnable>", "<mute>0</mute>", "<solo>0</solo>", "<pan>64</pan>",
                "<vol>0</vol>"});
    out.add(2, {"</vsUnit>", "<seUnit>"});
    out.add(3, {"<inGain>0</inGain>", "<sendLevel>-898</sendLevel>", "<sendEnable>0</sendEnable>",
                "<mute>0</mute>", "<solo>0</solo>", "<pan>64</pan>", "<vol>0</vol>"});
    out.add(2, {"</seUnit>", "<karaokeUnit>"});
    out.add(3, {"<inGain>0</inGain>", "<mute>0</mute>", "<solo>0</solo>", "<vol>-129</vol>"});
    out.add(2, "</karaokeUnit>");
    out.add(1, {"</mixer>", "<masterTrack>"});
    out.add(2, {"<seqName><![CDATA[MirelvaTalk]]></seqName>",
                "<comment><![CDATA[MirelvaTalk]]></comment>", "<resolution>480</resolution>",
                "<preMeasure>4</preMeasure>", "<timeSig>"});
    out.add(3, {"<posMes>0</posMes>", "<nume>4</nume>", "<denomi>4</denomi>"});
    out.add(2, {"</timeSig>", "<tempo>"});
    out.add(3, {"<posTick>0</posTick>", "<bpm>12500</bpm>"});
    out.add(2, "</tempo>");
    out.add(1, {"</masterTrack>", "<vsTrack>"});
    out.add(2, {"<vsTrackNo>0</vsTrackNo>", "<trackName><![CDATA[MirelvaTalk]]></trackName>",
                "<comment><![CDATA[MirelvaTalk]]></comment>", "<musicalPart>"});
    out.add(3,
            {element("posTick", kVsqxPartStartTicks), element("playTime", sequence.partLengthTicks),
             "<partName><![CDATA[MirelvaTalk]]></partName>",
             "<comment><![CDATA[MirelvaTalk]]></comment>", "<stylePlugin>"});
    out.add(4, {"<stylePluginID><![CDATA[ACA9C502-A04B-42b5-B2EB-5CEA36D16FCE]]></stylePluginID>",
                "<stylePluginName><![CDATA[VOCALOID2 Compatible Style]]></stylePluginName>",
                "<version><![CDATA[3.0.0.1]]></version>"});
    out.add(3, {"</stylePlugin>", "<partStyle>"});
    out.add(4, {"<attr id=\"accent\">50</attr>", "<attr id=\"bendDep\">8</attr>"});
    out.add(5, {"<attr id=\"bendLen\">0</attr>", "<attr id=\"decay\">50</attr>",
                "<attr id=\"fallPort\">0</attr>", "<attr id=\"opening\">127</attr>",
                "<attr id=\"risePort\">0</attr>"});
    out.add(3, {"</partStyle>", "<singer>"});
    out.add(4, {"<posTick>0</posTick>", "<vBS>0</vBS>", "<vPC>0</vPC>"});
    out.add(3, "</singer>");
    if (mode != VsqxMode::NotesOnly) {
        writeBends(out, sequence.bends);
    }
    writeNotes(out, sequence.notes);
    out.add(2, "</musicalPart>");
    out.add(1, {"</vsTrack>", "<seTrack>"});
    writeWaveParts(out, waveParts);
    out.add(1, {"</seTrack>", "<karaokeTrack>", "</karaokeTrack>", "<aux>"});
    out.add(2, {"<auxID><![CDATA[AUX_VST_HOST_CHUNK_INFO]]></auxID>",
                "<content><![CDATA[VlNDSwAAAAADAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=]]></content>"});
    out.add(1, {"</aux>", "</vsq3>"});
    return out.take();
}

// Strips an extension only when the last dot comes after the last '/'. "out/song.vsqx" gives
// "out/song.wavparts", and "out.d/song" gives "out.d/song.wavparts".
std::string vsqxCompanionFolder(const std::string& outputPath) {
    const size_t slash = outputPath.rfind('/');
    const size_t dot = outputPath.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? outputPath.substr(0, dot) : outputPath) + ".wavparts";
}

// Converts each wave part's sound, writes the XML, and then, if the sequence has any wave parts,
// writes the companion folder with one file per converted sound number. Returns false at the first
// failed write or folder, leaving files already written in place.
bool writeVsqxFiles(const VsqxSequence& sequence, VsqxMode mode, const std::string& outputPath,
                    const std::string& dataFolder, const text::FragmentList& fragments) {
    const std::string sources = dataFolder + "onpen/";
    // Each sound is converted once; a later part with the same number uses the same file.
    std::map<int32_t, std::optional<VsqxWaveAudio>> audio;
    std::vector<VsqxWavePartEntry> entries;
    for (const VsqxWavePart& part : sequence.waveParts) {
        // Failed conversions are cached too, so each sound number is tried only once.
        auto found = audio.find(part.soundNumber);
        if (found == audio.end()) {
            found = audio
                        .emplace(part.soundNumber,
                                 convertFragmentWave(sources + std::to_string(part.soundNumber) +
                                                     ".wav"))
                        .first;
        }
        if (!found->second) {
            continue;  // missing or malformed source: the part is left out
        }
        // The part is named after the fragment whose command matches the sound number, or left
        // empty when there is none.
        const text::Fragment* fragment =
            fragments.findByCommand(text::FragmentList::commandNumber(part.soundNumber));
        entries.push_back({part.timeMs, part.soundNumber, found->second->durationTicks,
                           fragment ? platform::utf16ToUtf8(fragment->name) : std::string()});
    }

    if (!platform::writeFileAtomically(outputPath, composeVsqxDocument(sequence, mode, entries))) {
        return false;
    }
    // Checked on the sequence, not on `entries`: when every conversion failed, the folder is still
    // made but stays empty.
    if (sequence.waveParts.empty()) {
        return true;
    }
    const std::string folder = vsqxCompanionFolder(outputPath);
    if (!platform::makeFolders(folder, 0777)) {
        return false;
    }
    // Files go out in ascending sound number, the map's order; each name matches the filePath
    // written for its parts.
    for (const auto& [number, converted] : audio) {
        if (converted &&
            !platform::writeFileAtomically(folder + "/" + std::to_string(number) + ".wav",
                                           converted->fileBytes)) {
            return false;
        }
    }
    return true;
}

// Runs the whole export from the session. It remembers the active row, has every row brought up to
// date, rebuilds each row's pitch model from its stored record, builds the sequence and
// reactivates the remembered row before writing. A row without data or a state file contributes
// the model of a default record. On a failed write the user is told only when `prompter` is given.
bool exportVsqx(session::EditorSession& session, const platform::Profile& settings,
                const text::FragmentList& fragments, platform::Prompter* prompter,
                const VsqxExportOptions& options) {
    const int remembered = session.activeIndex();
    // Brings every row up to date, then leaves no row active and the editor cleared.
    session.prepareAllRows();

    std::vector<pitcheditor::PitchModel> rows;
    rows.reserve(session.rowCount());
    for (int i = 0; i < int(session.rowCount()); ++i) {
        const synthesis::SentenceData* data = session.row(i).data.get();
        pitcheditor::PitchEditorState record;
        if (data && data->stateFile) {
            // The stream's position marks the end of the stored record for the project file,
            // so it is put back after the read.
            const long position = std::ftell(data->stateFile);
            std::rewind(data->stateFile);
            record.loadState(data->stateFile);
            if (position >= 0) {
                std::fseek(data->stateFile, position, SEEK_SET);
            }
        }
        rows.push_back(std::move(record.model()));
    }
    const synthesis::EngineParams engine(session.engine());
    const pitcheditor::CurrentSettingsFactors factors(settings, engine);
    VsqxSequence sequence;
    {
        // Built in its own scope, so the phone list is released before the row is reactivated.
        const phonelist::OwnedPhoneList list = buildVsqxPhoneList(rows, factors);
        sequence = buildVsqxSequence(list.get(), options.mode);
    }
    session.activateRow(remembered, true);

    const bool written =
        writeVsqxFiles(sequence, options.mode, options.outputPath, options.dataFolder, fragments);
    if (!written && prompter) {
        prompter->message(kVsqxWriteFailedMessage, platform::PromptIcon::Error);
    }
    return written;
}

}  // namespace mirelva::document
