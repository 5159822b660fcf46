/*
 * Aligns a speech recording to an engine-synthesized reference of the same phonetic text and
 * returns its labels and 8 ms pitch contour as a node list. prepare() reads the recording, loads
 * the voice to learn its sample rate, synthesizes the reference with its phone list, trims the
 * reference's outer pauses and keeps the dictionary header. execute() then denoises the recording,
 * finds the speech section, runs extractPattern on it, shifts labels and pitch back to recording
 * time, smooths and fills the contour, optionally aligns and scales it, and copies everything into
 * calloc'd nodes. runExtraction drives both steps on a fresh extractor per call.
 */
#include "prosody/ProsodyExtractor.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "engine/include/sabrel3.h"
#include "platform/Text.h"
#include "prosody/Debug.h"
#include "prosody/LabelNames.h"
#include "prosody/NoiseReducer.h"
#include "prosody/PitchExtractor.h"
#include "prosody/PitchSmooth.h"
#include "prosody/RecordingReader.h"
#include "prosody/VoiceActivityDetector.h"

namespace mirelva::prosody {

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kInvalid = 1;
constexpr int32_t kMemory = 2;
constexpr int32_t kExtractFailed = 3;
constexpr int32_t kNoSpeech = 4;
constexpr int32_t kTooFewLabels = 5;

constexpr int32_t kTimedPause = 40;  // "Q"
constexpr int32_t kPhrasePause0 = 47;
constexpr int32_t kPhrasePause1 = 48;

// Rounds up, e.g. ceilDiv(7, 8) = 1 and ceilDiv(16, 8) = 2.
std::size_t ceilDiv(std::size_t a, std::size_t b) {
    return (a + b - 1) / b;
}

// Sums the label durations in a long and clamps to 0 … 2^30, so negative or huge sums still give a
// usable frame count.
int labelTotalMs(const std::vector<Label>& labels) {
    long total = 0;
    for (const Label& l : labels)
        total += l.durationMs;
    return int(std::clamp<long>(total, 0, 1 << 30));
}

bool isLabel(const Label& label, const char* name) {
    // Compares at most the whole name array, so a name that fills the array without a terminator
    // still compares correctly.
    return std::strncmp(label.name, name, sizeof label.name) == 0;
}

// G.711 mu-law byte to a 16-bit sample, for an engine whose dictionary is mu-law.
int16_t muLawToLinear(uint8_t byte) {
    // Worked example: 0xFF inverts to 0, giving magnitude 0x84 and sample 0; 0x00 inverts to 0xFF,
    // exponent 7, mantissa 15, magnitude 252 << 7 = 32256, sign set, so the sample is 132 − 32256
    // = −32124.
    byte = uint8_t(~byte);
    const int exponent = (byte >> 4) & 7;
    const int mantissa = byte & 15;
    const int magnitude = ((mantissa << 3) + 0x84) << exponent;
    return int16_t((byte & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

// An engine handle that is destroyed on every way out.
struct EngineHandle {
    SABREL3_HANDLE handle = nullptr;
    // prepare() destroys the handle itself on success and sets it to null, so this only runs on
    // early returns.
    ~EngineHandle() {
        if (handle)
            Sabrel3_destroy(handle);
    }
};

// A path for the engine's wide entry points, which hand it to the file system as UTF-8 again.
const uint16_t* wide(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.c_str());
}

}  // namespace

int32_t ProsodyExtractor::prepare(const ExtractionRequest& request) {
    // Either a wave file path or an in-memory sample buffer is needed; the path wins in
    // readRecording when both are given.
    const bool haveSamples = request.samples && request.sampleBytes != 0;
    if (!request.wavePath && !haveSamples)
        return kInvalid;
    m_text = request.phoneticText;
    if (m_text.empty() || m_text.size() > kMaxPhoneticTextBytes)
        return kInvalid;
    for (const double scale : {request.pitchScale, request.rangeScale}) {
        if (!(scale >= 0.0 && scale <= kMaxScale))
            return kInvalid;
    }
    // withSentenceEnd runs only after the size check, so the appended mark may take the text two
    // bytes past kMaxPhoneticTextBytes.
    m_text = withSentenceEnd(std::move(m_text));
    m_alignPitchBase = request.alignPitchBase;
    m_pitchScale = request.pitchScale;
    m_rangeScale = request.rangeScale;

    // The recording is read first, so a file that cannot be used is refused at once, before
    // the voice is loaded; the voice then tells the rate the recording must have.
    int recordingRate = 0;
    // Status values returned from here on mix this file's own codes with the engine's codes
    // unchanged.
    int32_t status = readRecording(request, &recordingRate);
    if (status != kOk)
        return status;
    const std::u16string dictionaryPath = platform::utf8ToUtf16(request.dictionaryPath);
    EngineHandle engine;
    status = Sabrel3_create(&engine.handle);
    kestaDebug("ProsodyExtractor::prepare:m_STTS.create end [%d]\n", status);
    if (status != SABREL3_OK)
        return status;
    if (status = loadVoice(engine.handle, dictionaryPath); status != kOk)
        return status;
    // In-memory samples carry no rate (readRecording leaves it 0), so only a wave file is checked
    // against the voice's rate.
    if (request.wavePath && recordingRate != m_rate) {
        kestaDebug("ProsodyExtractor::prepare:sample freq missmatch [%d]-[%d]\n", recordingRate,
                   m_rate);
        return kInvalid;
    }
    if (status = synthesizeReference(engine.handle, dictionaryPath); status != kOk)
        return status;
    // Destroyed explicitly so its status can be reported; clearing the handle keeps the guard from
    // destroying it twice.
    status = Sabrel3_destroy(engine.handle);
    engine.handle = nullptr;
    kestaDebug("ProsodyExtractor::prepare:m_STTS.destroy end [%d]\n", status);
    if (status != SABREL3_OK)
        return status;
    trimReferencePauses();

    // The dictionary's header, up to 256 bytes; it must reach the base pitch at byte 92.
    std::ifstream dictionary(request.dictionaryPath, std::ios::binary);
    // Reads as many header bytes as the buffer holds; fewer than 94 means bytes 92 and 93 used in
    // extractPitchAndLabel are missing.
    dictionary.read(reinterpret_cast<char*>(m_BrennarWaveDic), sizeof m_BrennarWaveDic);
    if (dictionary.gcount() < 94) {
        kestaDebug("m_BrennarWaveDic.initialize failed\n");
        return kMemory;
    }
    return kOk;
}

int32_t ProsodyExtractor::loadVoice(Sabrel3Engine* engine, const std::u16string& dictionaryPath) {
    int32_t status = Sabrel3_loadDictionaryW(engine, SABREL3_DIC_WAVE, wide(dictionaryPath), 0);
    kestaDebug("ProsodyExtractor::prepare:m_STTS.loadWaveDic end [%d]\n", status);
    if (status != SABREL3_OK)
        return status;
    Sabrel3DictionaryInfo info{};
    // In/out count: asked for one entry; if the engine reports any other count, m_rate becomes 0
    // and extractPitchAndLabel later refuses with kInvalid.
    int32_t count = 1;
    status = Sabrel3_getDictionaryInfo(engine, SABREL3_DIC_WAVE, &info, &count);
    if (status != SABREL3_OK) {
        kestaDebug("ProsodyExtractor::prepare:m_STTS.getWaveDicFormat end [%d]\n", status);
        return status;
    }
    m_rate = count == 1 ? info.sampleRate : 0;
    return kOk;
}

int32_t ProsodyExtractor::synthesizeReference(Sabrel3Engine* engine,
                                              const std::u16string& dictionaryPath) {
    int32_t format = SABREL3_FORMAT_PCM16;
    int32_t status = Sabrel3_getOutputFormat(engine, &format);
    kestaDebug("ProsodyExtractor::prepare:m_STTS.getWaveDicFormat end [%d]\n", status);
    if (status != SABREL3_OK)
        return status;

    const int32_t bytes = int32_t(m_text.size());
    PhoneNode* phones = nullptr;
    // The phone list is owned by m_phones at once, so it is freed through PhoneListDeleter even
    // when makePhone fails.
    status = Sabrel3_makePhoneA(engine, 2, m_text.c_str(), bytes, &phones, 0, 0);
    m_phones.reset(phones);
    kestaDebug("ProsodyExtractor::prepare:m_STTS.makePhone end [%d]\n", status);
    if (status != SABREL3_OK)
        return status;
    // The engine's phrase pauses (PH0, PH1) take time in the reference but have no label name;
    // labelled as pauses they keep every later label at its place in the reference.
    for (PhoneNode* node = phones; node; node = node->next) {
        const int32_t code = node->phonemeCode;
        if (code == kPhrasePause0 || code == kPhrasePause1)
            node->phonemeCode = kTimedPause;
    }

    m_WaveBufSynth.clear();
    status = Sabrel3_prepareA(engine, 2, m_text.c_str(), bytes, 0);
    kestaDebug("ProsodyExtractor::prepare:m_STTS.prepare end [%d]\n", status);
    if (status != SABREL3_OK)
        return status;
    std::vector<uint8_t> block(16384);
    // SABREL3_MORE means more audio follows; the loop ends at the first SABREL3_OK block, which is
    // still converted.
    do {
        int32_t produced = 0;
        status = Sabrel3_generate(engine, block.data(), int32_t(block.size()), &produced, 0);
        if (status != SABREL3_OK && status != SABREL3_MORE) {
            kestaDebug("ProsodyExtractor::prepare:m_STTS.generate end [%d]\n", status);
            Sabrel3_stop(engine);
            return status;
        }
        // produced is clamped to the block, so a bad count from the engine cannot read past it.
        produced = std::clamp<int32_t>(produced, 0, int32_t(block.size()));
        if (format == SABREL3_FORMAT_MULAW8) {
            for (int32_t i = 0; i < produced; ++i)
                m_WaveBufSynth.push_back(muLawToLinear(block[std::size_t(i)]));
        } else {
            // PCM16 bytes are little-endian pairs; an odd trailing byte in a block is dropped.
            for (int32_t i = 0; i + 1 < produced; i += 2) {
                m_WaveBufSynth.push_back(
                    int16_t(block[std::size_t(i)] | (block[std::size_t(i) + 1] << 8)));
            }
        }
    } while (status != SABREL3_OK);
    status = Sabrel3_stop(engine);
    kestaDebug("ProsodyExtractor::prepare:m_STTS.stop end [%d]\n", status);
    if (status != SABREL3_OK)
        return status;
    status = Sabrel3_unloadDictionaryW(engine, SABREL3_DIC_WAVE, wide(dictionaryPath));
    kestaDebug("ProsodyExtractor::prepare:m_STTS.unloadWaveDic end [%d]\n", status);
    return status;
}

// The engine frames a sentence with long pauses (over half a second), while the recording's
// speech section is cut close to the speech. The alignment maps at most two reference frames
// to one recording frame and keeps both ends fixed, so a long reference pause at either end
// would be squeezed into the speech and pull the boundaries near it by hundreds of
// milliseconds. The reference's first and last pauses are cut to a short margin instead, the
// leading one in the samples as well.
void ProsodyExtractor::trimReferencePauses() {
    constexpr int kMarginMs = 50;
    auto isPause = [](int32_t code) {
        const char* name = labelNameOf(code);
        return name && name[0] == 'Q';
    };
    PhoneNode* first = nullptr;
    PhoneNode* last = nullptr;
    // Only nodes with a label name count, so first and last are the first and last labelled
    // phones, skipping codes without a name.
    for (PhoneNode* node = m_phones.get(); node; node = node->next) {
        if (!labelNameOf(node->phonemeCode))
            continue;
        if (!first)
            first = node;
        last = node;
    }
    const std::size_t rate = std::size_t(m_rate);
    // Example at 16000 Hz with a 600 ms leading pause: before = 9600 samples, after = 800, so 8800
    // samples are erased and the label becomes 50 ms, keeping samples and labels in step.
    if (first && isPause(first->phonemeCode) && first->durationMs > kMarginMs) {
        const std::size_t before = ceilDiv(rate * first->durationMs, 1000);
        const std::size_t after = ceilDiv(rate * kMarginMs, 1000);
        const std::size_t cut = std::min(before - after, m_WaveBufSynth.size());
        m_WaveBufSynth.erase(m_WaveBufSynth.begin(), m_WaveBufSynth.begin() + long(cut));
        first->durationMs = kMarginMs;
    }
    // The final pause only shortens its label; samples after the last label are left in the
    // buffer.
    if (last && last != first && isPause(last->phonemeCode) && last->durationMs > kMarginMs)
        last->durationMs = kMarginMs;
}

int32_t ProsodyExtractor::readRecording(const ExtractionRequest& request, int* rate) {
    m_WaveBufSpeech.clear();
    *rate = 0;
    if (!request.wavePath) {
        // Raw samples are read as little-endian 16-bit pairs; a negative byte count gives no
        // samples and an odd final byte is ignored.
        const std::size_t count = std::size_t(std::max<int32_t>(request.sampleBytes, 0)) / 2;
        const auto* bytes = static_cast<const uint8_t*>(request.samples);
        m_WaveBufSpeech.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            m_WaveBufSpeech.push_back(int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        return kOk;
    }
    RecordingReader reader;
    wave::WaveFormat format;
    const std::string& path = *request.wavePath;
    if (!reader.open(path, &format)) {
        kestaDebug("ProsodyExtractor::prepare:m_WaveReader.open failed [%s]\n", path.c_str());
        return kMemory;
    }
    *rate = int(std::min<uint32_t>(format.sampleRate, INT32_MAX));
    // Only 16-bit mono PCM can be read as samples; anything else would be analysed as noise.
    if (format.formatTag != wave::WaveFormat::kPcm || format.channels != 1 ||
        format.bitsPerSample != 16) {
        kestaDebug("ProsodyExtractor::prepare:unsupported format [%d ch, %d bits]\n",
                   int(format.channels), int(format.bitsPerSample));
        return kInvalid;
    }
    // A damaged header may claim more data than the file holds; that is a read failure, not
    // an allocation of whatever the header says.
    std::error_code error;
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error || reader.dataSize() > fileSize) {
        kestaDebug("ProsodyExtractor::prepare:m_WaveReader.read failed\n");
        return kMemory;
    }
    std::vector<uint8_t> data;
    try {
        data.resize(reader.dataSize());
    } catch (const std::bad_alloc&) {
        kestaDebug("ProsodyExtractor::prepare:wave buf alloc failed\n");
        return kMemory;
    }
    uint32_t read = 0;
    // reader.read may deliver fewer bytes than requested; only the bytes actually read are
    // converted.
    if (!data.empty() && !reader.read(data.data(), uint32_t(data.size()), &read)) {
        kestaDebug("ProsodyExtractor::prepare:m_WaveReader.read failed\n");
        return kMemory;
    }
    reader.close();
    m_WaveBufSpeech.reserve(read / 2);
    for (std::size_t i = 0; i + 1 < read; i += 2)
        m_WaveBufSpeech.push_back(int16_t(data[i] | (data[i + 1] << 8)));
    return kOk;
}

void ProsodyExtractor::PhoneListDeleter::operator()(PhoneNode* list) const {
    Sabrel3_freePhoneList(list);
}

void ProsodyExtractor::replaceRecording(std::vector<int16_t> samples) {
    m_WaveBufSpeech = std::move(samples);
}

int32_t ProsodyExtractor::execute(PhoneNode** list) {
    if (!list) {
        kestaDebug("ProsodyExtractor::execute KESTA1RET_INVALID_PARAM\n");
        return kInvalid;
    }
    *list = nullptr;
    // *list was cleared first, so a caller never sees a stale pointer on failure.
    const int32_t status = extractPitchAndLabel(list);
    if (status != kOk || !*list) {
        kestaDebug("ProsodyExtractor::execute KESTA1RET_EXTRACT_FAILED\n");
        // A successful status with no list still counts as a failure.
        return status != kOk ? status : kExtractFailed;
    }
    return kOk;
}

int32_t ProsodyExtractor::extractPitchAndLabel(PhoneNode** list) {
    const int rate = m_rate;
    if (rate <= 0)
        return kInvalid;
    std::vector<int16_t>& speech = m_WaveBufSpeech;
    const std::size_t n = speech.size();

    // Stationary noise out first; a failure keeps the recording as it is.
    NoiseReducer noise;
    // The noise reducer works on bytes, hence n * 2; the cleaned data replaces the recording only
    // when it has exactly the same size.
    if (noise.create(rate, 1, 16) == 0 && noise.setMode(1) == 0 &&
        noise.learnNoise(speech.data(), n * 2) == 0) {
        std::vector<uint8_t> cleaned;
        if (noise.process(speech.data(), n * 2, cleaned) == 0 && cleaned.size() == n * 2) {
            std::memcpy(speech.data(), cleaned.data(), cleaned.size());
        }
    }

    VoiceActivityDetector vad;
    std::size_t start = 0;
    std::size_t end = 0;
    if (!vad.detect(rate, speech.data(), n, &start, &end) || (start == 0 && end == 0))
        return kNoSpeech;
    // The speech section on the 8 ms grid.
    const std::size_t startMs = ceilDiv(start * 1000 / std::size_t(rate), 8) * 8;
    const std::size_t endMs = end * 1000 / std::size_t(rate) / 8 * 8;
    start = startMs * std::size_t(rate) / 1000;
    end = std::min(ceilDiv(endMs * std::size_t(rate), 1000), n);
    if (end <= start)
        return kNoSpeech;

    ProsodyData data;
    if (int32_t status = extractPattern(speech.data() + start, end - start, rate, m_phones.get(),
                                        m_WaveBufSynth.data(), m_WaveBufSynth.size(), &data);
        status != kOk) {
        return status;
    }
    // Labels come from the section only; the leading pause label for the cut-off start is added
    // afterwards by updateLabel.
    if (data.labels.size() < 2) {
        kestaDebug("ProsodyExtractor::extractPitchAndLabel:label num less than 2\n");
        return kTooFewLabels;
    }
    updateLabel(&data.labels, start, rate);
    updatePitch(&data, start, rate);

    if (m_alignPitchBase) {
        // Little-endian 16-bit header value divided by 64; e.g. a value of 6400 gives a base of
        // 100 Hz.
        const int base = (m_BrennarWaveDic[92] | (m_BrennarWaveDic[93] << 8)) / 64;
        if (base > 0)
            alignPitchBase(&data.pitch, base);
    }
    scalePitch(&data.pitch, m_pitchScale);
    // Order matters: the range is stretched around the minimum left by scalePitch.
    scaleRange(&data.pitch, m_rangeScale);

    *list = buildResultList(data);
    if (!*list) {
        kestaDebug("ProsodyExtractor::extractPitchAndLabel:pitch alloc(1) failed\n");
        return kMemory;
    }
    return kOk;
}

std::string withSentenceEnd(std::string text) {
    static const char* const kWideMarks[] = {"\x81\x43", "\x81\x44", "\x81\x48", "\x81\x42",
                                             "\x81\x41"};  // ，．？。、
    // Texts of zero or one byte are returned as they are, without a mark.
    if (text.size() <= 1)
        return text;
    const char last = text.back();
    if (last == ',' || last == '.' || last == '?')
        return text;
    const std::string_view tail = std::string_view(text).substr(text.size() - 2);
    for (const char* mark : kWideMarks) {
        if (tail == mark)
            return text;
    }
    // Anything else gets the first two-byte mark appended.
    return text + "\x81\x43";
}

int extractPattern(const int16_t* section, std::size_t sectionLength, int rate,
                   const PhoneNode* referenceList, const int16_t* reference,
                   std::size_t referenceLength, ProsodyData* out) {
    // The base pitch is found before labelling, so a section without any voiced value fails before
    // the costlier alignment.
    const std::optional<int> base = extractPitchWithBase(section, sectionLength, rate);
    if (!base) {
        kestaDebug("ExtractionVariant::extractPattern:ExtractPitchWithBase failed\n");
        return kExtractFailed;
    }
    if (int status = extractLabel(section, sectionLength, rate, referenceList, reference,
                                  referenceLength, &out->labels);
        status != 0) {
        return status;
    }
    std::size_t skip = 0;
    // Example at 16000 Hz with a leading "Q" of 200 ms: skip = 3200 samples, and the contour below
    // begins with 3200·1000/16000/8 = 25 zero frames.
    if (!out->labels.empty() && isLabel(out->labels.front(), "Q")) {
        skip = std::min(sectionLength,
                        std::size_t(rate) * std::size_t(out->labels.front().durationMs) / 1000);
    }
    std::vector<int32_t> pitch;
    if (!extractPitchWithSelector(section + skip, sectionLength - skip, rate, *base, &pitch)) {
        kestaDebug("ExtractionVariant::extractPattern:extractPitchWithSelector failed\n");
        return kExtractFailed;
    }
    // The contour starts where the analysis started: frames of the skipped label come first,
    // so that every value stays at its time in the section.
    out->pitch.assign(skip * 1000 / std::size_t(rate) / 8, 0);
    const std::vector<int32_t> grid = resampleTo8ms(pitch);
    out->pitch.insert(out->pitch.end(), grid.begin(), grid.end());
    return kOk;
}

void updateLabel(std::vector<Label>* labels, std::size_t start, int rate) {
    if (start == 0)
        return;
    Label lead;
    std::memcpy(lead.name, "Q", 2);
    // Rounded up to whole milliseconds; e.g. start 4096 at 16000 Hz gives a 256 ms pause.
    lead.durationMs = int32_t(ceilDiv(start * 1000, std::size_t(rate)));
    labels->insert(labels->begin(), lead);
}

void updatePitch(ProsodyData* data, std::size_t start, int rate) {
    const std::size_t n = data->pitch.size();
    // The lead counts whole 8 ms frames of the cut-off start plus one; 256 ms gives (256 + 7) / 8
    // + 1 = 33 frames.
    const std::size_t lead = start > 0 ? (ceilDiv(start * 1000, std::size_t(rate)) + 7) / 8 + 1 : 0;
    // At least one frame per 8 ms of all labels plus one, so the contour covers the labelled time
    // even if the analysis was shorter.
    const std::size_t length = std::max(n + lead, std::size_t(labelTotalMs(data->labels)) / 8 + 1);

    std::vector<int16_t> in(n);
    for (std::size_t i = 0; i < n; ++i)
        in[i] = int16_t(std::clamp<int32_t>(data->pitch[i], 0, INT16_MAX));
    std::vector<int16_t> smoothed(n);
    // maxGapMs −1 makes only single-frame gaps count as voiced on the 8 ms grid.
    if (n > 0)
        psmooth(in.data(), int(n), 8.0, smoothed.data(), -1);

    std::vector<double> values(length, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        values[lead + i] = smoothed[i];

    // Unvoiced frames take the voiced values around them.
    std::size_t first = 0;
    // Leading unvoiced frames copy the first voiced value, inner gaps are bridged linearly and
    // trailing frames copy the last voiced value; a contour without any voiced frame stays all
    // zero.
    while (first < length && values[first] == 0.0)
        ++first;
    if (first < length) {
        std::fill(values.begin(), values.begin() + long(first), values[first]);
        std::size_t previous = first;
        for (std::size_t i = first + 1; i < length; ++i) {
            if (values[i] == 0.0)
                continue;
            const double from = values[previous];
            const double span = double(i - previous);
            for (std::size_t k = previous + 1; k < i; ++k)
                values[k] = from + (values[i] - from) * double(k - previous) / span;
            previous = i;
        }
        std::fill(values.begin() + long(previous) + 1, values.end(), values[previous]);
    }
    data->pitch.assign(length, 0);
    for (std::size_t i = 0; i < length; ++i)
        data->pitch[i] = int32_t(values[i]);
}

void alignPitchBase(std::vector<int32_t>* pitch, int basePitch) {
    if (pitch->empty())
        return;
    // Shifts the whole contour so its minimum equals basePitch; shape and range are unchanged.
    const int32_t lowest = *std::min_element(pitch->begin(), pitch->end());
    const int32_t offset = basePitch - lowest;
    for (int32_t& v : *pitch)
        v += offset;
}

namespace {

// A scaled value as a whole number of Hz, floored, within what any contour value can be.
int32_t toPitch(double value) {
    // Non-positive and NaN values become 0 and large values are capped at 65535 before flooring.
    if (!(value > 0.0))
        return 0;
    return int32_t(std::floor(std::min(value, 65535.0)));
}

}  // namespace

void scalePitch(std::vector<int32_t>* pitch, double factor) {
    // Factors 0 and 1 both leave the contour untouched.
    if (factor == 0.0 || factor == 1.0 || pitch->empty())
        return;
    const auto [lo, hi] = std::minmax_element(pitch->begin(), pitch->end());
    double f = factor;
    // The factor is limited so the lowest value is lifted to at least 100 Hz and then so the
    // highest stays at most 800 Hz; the upper limit wins when both apply. Example: factor 1.2 with
    // minimum 80 gives 96, so f becomes 1.25; a maximum of 300 then becomes 375.
    if (double(*lo) * f < 100.0 && *lo > 0)
        f = 100.0 / double(*lo);
    if (double(*hi) * f > 800.0 && *hi > 0)
        f = 800.0 / double(*hi);
    for (int32_t& v : *pitch)
        v = toPitch(double(v) * f + 0.5);
}

void scaleRange(std::vector<int32_t>* pitch, double factor) {
    if (factor == 0.0 || factor == 1.0 || pitch->empty())
        return;
    const auto [loIt, hiIt] = std::minmax_element(pitch->begin(), pitch->end());
    const double lo = *loIt;
    const double hi = *hiIt;
    // A flat contour has no range to stretch.
    if (lo >= hi)
        return;
    double g = factor;
    // Values are stretched away from the minimum, limited so the top stays at 800 Hz; e.g. 100 …
    // 300 with factor 5 would reach 1100, so g becomes 700 / 200 = 3.5.
    if (lo + (hi - lo) * g > 800.0)
        g = (800.0 - lo) / (hi - lo);
    for (int32_t& v : *pitch)
        v = toPitch(lo + (double(v) - lo) * g);
}

PhoneNode* buildResultList(const ProsodyData& data) {
    // The pitch array gets at least one slot per 8 ms of all labels plus one; slots beyond
    // data.pitch stay zero from calloc.
    const std::size_t frames = std::size_t(labelTotalMs(data.labels)) / 8 + 1;
    const std::size_t count = std::max(data.pitch.size(), frames);
    // Fields of the packed node are written by value only: a pointer to one may be misaligned.
    PhoneNode* head = nullptr;
    PhoneNode* last = nullptr;
    for (const Label& label : data.labels) {
        auto* node = static_cast<PhoneNode*>(std::calloc(1, sizeof(PhoneNode)));
        if (!node) {
            freeResultList(head);
            return nullptr;
        }
        char name[5] = {};
        std::memcpy(name, label.name, sizeof label.name);
        // The name is copied into a zero-filled buffer so labelCodeOf sees a terminated string.
        node->phonemeCode = labelCodeOf(name);
        // Only the low 16 bits of the duration fit the node.
        node->durationMs = uint16_t(label.durationMs & 0xFFFF);
        if (last)
            last->next = node;
        else
            head = node;
        last = node;
    }
    // No labels means no list, which extractPitchAndLabel reports as kMemory.
    if (!head)
        return nullptr;
    auto* pitch = static_cast<uint16_t*>(std::calloc(count, sizeof(uint16_t)));
    if (!pitch) {
        kestaDebug("ProsodyExtractor::extractPitchAndLabel:pitch alloc(2) failed\n");
        freeResultList(head);
        return nullptr;
    }
    for (std::size_t i = 0; i < data.pitch.size(); ++i)
        pitch[i] = uint16_t(std::clamp<int32_t>(data.pitch[i], 0, UINT16_MAX));
    // The whole contour hangs on the head node only; later nodes keep the null pitch calloc gave
    // them.
    head->pitch = pitch;
    head->pitchBytes = uint32_t(count * sizeof(uint16_t));
    return head;
}

// Frees the calloc'd nodes and pitch arrays built by buildResultList; lists from the engine go to
// Sabrel3_freePhoneList through PhoneListDeleter instead.
void freeResultList(PhoneNode* list) {
    while (list) {
        PhoneNode* next = list->next;
        std::free(list->pitch);
        std::free(list);
        list = next;
    }
}

int32_t runExtraction(const ExtractionRequest& request, PhoneNode** list) {
    try {
        // A fresh extractor per call, so no state carries over between requests; execute runs only
        // after a successful prepare.
        auto object = std::make_unique<ProsodyExtractor>();
        int32_t status = object->prepare(request);
        if (status == kOk)
            status = object->execute(list);
        return status;
    } catch (const std::bad_alloc&) {
        // Allocation failures anywhere in prepare or execute surface as kMemory rather than
        // escaping the call.
        return kMemory;
    } catch (...) {
        return -17;
    }
}

}  // namespace mirelva::prosody
