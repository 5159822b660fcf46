#pragma once

// The extraction pipeline behind the prosody library's C interface: the reference synthesis,
// the recording, the speech section, base pitch, label alignment, pitch extraction and the
// result list, with the steps that shape the result exposed for tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "phonelist/PhoneNode.h"
#include "prosody/LabelAligner.h"

struct Sabrel3Engine;

namespace mirelva::prosody {

// The analysed text with "，" appended unless it already ends with a mark (",", ".", "?",
// "，", "．", "？", "。", "、"); CP932 bytes.
std::string withSentenceEnd(std::string text);

// Labels and pitch of one recording: what the alignment and pitch extraction deliver.
struct ProsodyData {
    std::vector<Label> labels;
    std::vector<int32_t> pitch;  // Hz per 8 ms, 0 = unvoiced
};

// The extraction driver over the speech section: base pitch, label alignment against the
// reference, the main pitch extraction after a leading "Q" label, and the 8 ms resampling.
// 0, or the status of the failing step (3, or 2, 6, 7 from the alignment).
int extractPattern(const int16_t* section, std::size_t sectionLength, int rate,
                   const PhoneNode* referenceList, const int16_t* reference,
                   std::size_t referenceLength, ProsodyData* out);

// A leading "Q" covering the recording before the speech section (which starts at sample
// `start`), when there is such a part.
void updateLabel(std::vector<Label>* labels, std::size_t start, int rate);

// Smooths the section's contour, places it after the frames of the part before the section,
// pads it to the labels' total length and fills unvoiced frames (leading: the first voiced
// value; inner runs: a straight line; trailing: the last voiced value).
void updatePitch(ProsodyData* data, std::size_t start, int rate);

// The result shaping: the lowest value onto the voice's base pitch; the pitch scaled (kept
// within 100 … 800 Hz); the range scaled around the lowest value (its top kept at 800 Hz).
void alignPitchBase(std::vector<int32_t>* pitch, int basePitch);
void scalePitch(std::vector<int32_t>* pitch, double factor);
void scaleRange(std::vector<int32_t>* pitch, double factor);

// The result list: one node per label, the whole contour on the first node (zero-padded to
// the labels' length). Heap memory released by freeResultList; null when out of memory.
PhoneNode* buildResultList(const ProsodyData& data);
void freeResultList(PhoneNode* list);

// The whole extraction as the C interface runs it. Paths are UTF-8 (the file system's form),
// the analysed text CP932; the recording comes from `wavePath` when there is one, else from
// the samples.
// The longest analysed text taken, in CP932 bytes: more than the longest sentence row of the
// editor gives (its 1799 characters analyse to at most about 34 000 bytes). A longer text would
// cost minutes and gigabytes before the alignment could fail.
inline constexpr std::size_t kMaxPhoneticTextBytes = 48 * 1024;
// The scale factors taken (0 and 1 leave the pitch as it is); anything else, a NaN or an
// infinity included, is refused.
inline constexpr double kMaxScale = 16.0;

struct ExtractionRequest {
    std::string dictionaryPath;
    std::string phoneticText;
    std::optional<std::string> wavePath;
    const void* samples = nullptr;
    int32_t sampleBytes = 0;
    bool alignPitchBase = false;
    double pitchScale = 1.0;
    double rangeScale = 1.0;
};
int32_t runExtraction(const ExtractionRequest& request, PhoneNode** list);

// One extraction: prepare() reads the recording and synthesizes the reference, execute() finds
// the labels and pitch and makes the result list.
class ProsodyExtractor {
  public:
    int32_t prepare(const ExtractionRequest& request);
    int32_t execute(PhoneNode** list);
    // Another recording for the same reference (fuzzing runs many against one reference).
    void replaceRecording(std::vector<int16_t> samples);
    // The reference phone list (the engine's, with its pauses labelled and trimmed).
    const PhoneNode* referenceList() const { return m_phones.get(); }

  private:
    int32_t loadVoice(Sabrel3Engine* engine, const std::u16string& dictionaryPath);
    int32_t synthesizeReference(Sabrel3Engine* engine, const std::u16string& dictionaryPath);
    void trimReferencePauses();
    // The recording's samples, and the rate its file states (0 when it comes as samples).
    int32_t readRecording(const ExtractionRequest& request, int* rate);
    int32_t extractPitchAndLabel(PhoneNode** list);

    struct PhoneListDeleter {
        void operator()(PhoneNode* list) const;
    };

    std::string m_text;
    int m_rate = 0;
    std::vector<int16_t> m_WaveBufSynth;
    std::vector<int16_t> m_WaveBufSpeech;
    std::unique_ptr<PhoneNode, PhoneListDeleter> m_phones;
    uint8_t m_BrennarWaveDic[256] = {};
    bool m_alignPitchBase = false;
    double m_pitchScale = 1.0;
    double m_rangeScale = 1.0;
};

}  // namespace mirelva::prosody
