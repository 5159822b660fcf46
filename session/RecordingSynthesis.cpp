// Synthesis with the prosody of a recording: the recording (the microphone's, or a wave file,
// converted to mono 16-bit at 22050 Hz when it is not that already) is aligned by the prosody
// library with a reference it synthesizes from the sentence's analysed text; the phone list it
// returns carries the recording's timing and pitch and is rendered with the current voice into
// a new sentence wave, exactly as a run from text writes one.
#include "session/EditorSession.h"

#include "dsp/SampleRateConverter.h"
#include "platform/Profile.h"
#include "platform/Prompter.h"
#include "platform/TempFolder.h"
#include "platform/Text.h"
#include "prosody/include/kesta1.h"
#include "text/Notation.h"
#include "wave/WaveFile.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace mirelva::session {
namespace {

// The format the prosody library reads: mono 16-bit at the wave dictionary's 22050 Hz.
constexpr uint32_t kProsodyRate = 22050;
constexpr size_t kReadBytes = 2048;
constexpr size_t kOutputBlockSamples = 2048;

constexpr const char* kExtractionFailedGeneral =
    "正しく合成できませんでした。原因として以下のようなことが考えられます。\n・音声データのS/"
    "N比が悪い。\n・音声データの録音レベルが小さすぎる、あるいは大きすぎる。";

const uint16_t* wide(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.c_str());
}

int16_t toPcm16(float value) {
    // Truncated toward zero, held at the 16-bit range (full scale would wrap).
    return int16_t(std::clamp(std::trunc(double(value) * 32768.0), -32768.0, 32767.0));
}

// Converts the samples of a 16-bit PCM file of one or two channels to a mono 22050 Hz file at
// `to`, 2048 bytes at a time (two channels become their mean). False when anything fails.
bool convertToProsodyRate(const std::string& from, const wave::WaveInfo& info,
                          const std::string& to) {
    const size_t channels = info.format.channels;
    const uint32_t rate = info.format.sampleRate;
    dsp::SampleRateConverter converter;
    if (converter.open(rate, kProsodyRate) != dsp::SampleRateConverter::kOk) {
        return false;
    }
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) {
        return false;
    }
    wave::WaveWriter writer;
    bool ok =
        std::fseek(in, long(info.dataOffset), SEEK_SET) == 0 && writer.create(to, 1, kProsodyRate);

    // 2048 output samples cover the ratio of files down to 11025 Hz; slower files need room for
    // their own ratio, or the converter would refuse the read.
    const size_t framesPerRead = kReadBytes / (2 * channels);
    std::vector<float> out(std::max(
        kOutputBlockSamples, size_t(std::ceil(double(framesPerRead) * kProsodyRate / rate)) + 2));
    std::vector<uint8_t> bytes(kReadBytes);
    std::vector<float> samples;
    std::vector<int16_t> pcm;
    auto put = [&](size_t count) {
        pcm.resize(count);
        std::transform(out.begin(), out.begin() + long(count), pcm.begin(), toPcm16);
        ok = ok && writer.appendFrames(pcm.data(), count);
    };
    auto sampleAt = [&](size_t i) {
        return int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8)) / 32768.0;
    };
    uint32_t left = info.dataBytes;
    while (ok) {
        const size_t got = std::fread(bytes.data(), 1, std::min<size_t>(kReadBytes, left), in);
        left -= uint32_t(got);
        samples.resize(got / (2 * channels));
        for (size_t f = 0; f < samples.size(); ++f) {
            const double v =
                channels == 2 ? (sampleAt(2 * f) + sampleAt(2 * f + 1)) / 2 : sampleAt(f);
            samples[f] = float(std::clamp(v, -1.0, 1.0));
        }
        size_t produced = 0;
        ok = converter.process(samples.data(), samples.size(), out.data(), out.size(), &produced) ==
             dsp::SampleRateConverter::kOk;
        put(produced);
        if (got < kReadBytes) {
            break;
        }
    }
    for (size_t produced = out.size(); ok && produced == out.size();) {
        ok = converter.flush(out.data(), out.size(), &produced) == dsp::SampleRateConverter::kOk;
        put(produced);
    }
    converter.close();
    std::fclose(in);
    return writer.close() && ok;
}

// The recording the prosody library gets for the wave file at `path`: the file itself when it
// is mono 16-bit at 22050 Hz, else a new "R" file converted from it. Nothing, with the message
// to show, when the file cannot be used.
std::optional<std::string> prosodyInput(const std::string& path, const platform::TempFolder* temp,
                                        const char** message) {
    wave::WaveError error = wave::WaveError::None;
    const std::optional<wave::WaveInfo> info = wave::readWaveHeader(path, &error);
    if (!info) {
        *message = error == wave::WaveError::CannotOpen ? kRecordingFileNotFoundMessage
                                                        : kRecordingUnsupportedFileMessage;
        return std::nullopt;
    }
    // Only 16-bit PCM samples can be read; anything else would be misread as noise.
    const wave::WaveFormat& f = info->format;
    if (f.formatTag != wave::WaveFormat::kPcm || f.bitsPerSample != 16 ||
        (f.channels != 1 && f.channels != 2) || f.sampleRate == 0) {
        *message = kRecordingUnsupportedFileMessage;
        return std::nullopt;
    }
    if (f.channels == 1 && f.sampleRate == kProsodyRate) {
        return path;
    }
    const std::string converted = temp ? temp->createFile('R') : std::string();
    if (converted.empty() || !convertToProsodyRate(path, *info, converted)) {
        if (!converted.empty()) {
            ::unlink(converted.c_str());
        }
        *message = kRecordingSynthesisFailedMessage;
        return std::nullopt;
    }
    return converted;
}

std::vector<std::u16string> splitText(synthesis::SpeechEngine* engine, const std::u16string& text,
                                      const text::FragmentList* fragments) {
    int32_t mode = 0;
    if (engine) {
        engine->getMode(4, &mode);
    }
    static const text::FragmentList kNone;
    return text::splitSentence(text, mode != 0, fragments ? *fragments : kNone);
}

}  // namespace

std::string recordingExtractionMessage(int32_t status) {
    switch (status) {
        case KESTA1RET_EXTRACT_FAILED:
            return "入力文字に対応する入力音声データの切り出しに失敗しました。";
        case KESTA1RET_NO_SPEECH:
            return "入力音声データから音声区間を検出できませんでした。";
        case KESTA1RET_TOO_FEW_LABELS:
            return "入力音声データから音声ラベルを検出できませんでした。";
        case KESTA1RET_TOO_MANY_LABELS:
            return "入力音声データの音声ラベルが多すぎます。";
        default:
            return std::string(kExtractionFailedGeneral) + " : " + std::to_string(status);
    }
}

void EditorSession::ProsodyListDeleter::operator()(PhoneNode* list) const {
    KESTA_freeDp(list);
}

void EditorSession::releaseKeptProsody() {
    m_keptAnalysed.clear();
    m_keptProsody.reset();
}

int32_t EditorSession::synthesizeFromRecording() {
    if (!mayStart("a synthesis from a recording")) {
        return kRunRefused;
    }
    platform::Prompter* prompter = m_services.prompter;
    auto tell = [prompter](const char* text) {
        if (prompter) {
            prompter->message(text);
        }
    };
    const std::u16string text = m_active >= 0 ? m_rows[size_t(m_active)].text : std::u16string();
    // A text of blanks between commands splits into no pieces: there is nothing to align.
    if (text.empty() || splitText(m_engine.get(), text, m_services.fragments).empty()) {
        tell(kRecordingEnterTextMessage);
        return 0;
    }
    static const text::FragmentList kNoFragments;
    if (text::translateFragmentTags(text,
                                    m_services.fragments ? *m_services.fragments : kNoFragments)
            .hasSoundTags) {
        tell(kRecordingSoundTagsMessage);
        return 0;
    }
    SentenceRow& row = m_rows[size_t(m_active)];
    if (row.pitchEdited) {
        if (prompter &&
            prompter->ask(kDiscardPitchQuestion, platform::PromptButtons::YesNo,
                          platform::PromptIcon::Question) != platform::PromptAnswer::Yes) {
            return 0;
        }
        row.pitchEdited = false;
    }

    if (m_services.chooseRecordingOptions && !m_services.chooseRecordingOptions()) {
        return 0;
    }
    const bool fromFile =
        m_services.settings &&
        m_services.settings->readInt(platform::kMainSection, kRecordingKindKey, 0) == 1;
    std::string recording;
    if (fromFile) {
        const std::optional<std::string> chosen =
            m_services.chooseAudioFile ? m_services.chooseAudioFile() : std::nullopt;
        if (!chosen) {
            return 0;
        }
        const char* problem = nullptr;
        const std::optional<std::string> input = prosodyInput(*chosen, m_services.temp, &problem);
        if (!input) {
            tell(problem);
            return 0;
        }
        recording = *input;
    } else {
        const std::optional<std::string> recorded =
            m_services.recordSentence ? m_services.recordSentence() : std::nullopt;
        if (!recorded) {
            return 0;
        }
        recording = *recorded;
    }

    const Run run(*this);
    if (m_engine && m_services.settings) {
        synthesis::applySpeechParams(*m_engine, *m_services.settings);
    }
    return extractAndSynthesize(recording, !fromFile);
}

int32_t EditorSession::extractAndSynthesize(const std::string& recording, bool deleteRecording) {
    platform::Prompter* prompter = m_services.prompter;
    auto tell = [prompter](const std::string& text) {
        if (prompter) {
            prompter->message(text, platform::PromptIcon::Error);
        }
    };
    if (!m_engine) {
        return synthesis::kRunNoEngine;
    }
    synthesis::SpeechEngine& engine = *m_engine;
    const std::string wavePath = m_services.temp ? m_services.temp->createFile('W') : std::string();
    if (wavePath.empty()) {
        tell(kRecordingSynthesisFailedMessage);
        return synthesis::kRunFileError;
    }
    // Every way out before the hand-over leaves no wave file behind.
    auto dropWave = [&wavePath] { ::unlink(wavePath.c_str()); };
    const std::vector<std::u16string> pieces =
        splitText(&engine, m_rows[size_t(m_active)].text, m_services.fragments);
    const int32_t rate = engineRate(engine);

    releaseKeptProsody();
    std::u16string first = pieces.empty() ? std::u16string() : pieces.front();
    if (first.empty() || first.back() != u'。') {
        first += u'。';
    }
    if (int32_t s = engine.analyzeText(first, &m_keptAnalysed); s != 0) {
        m_keptAnalysed.clear();
        dropWave();
        return s;
    }
    platform::ProgressSink* progress = this->progress();
    if (progress) {
        progress->pump();
        if (progress->cancelled()) {
            dropWave();
            return -1;
        }
    }

    const platform::Profile* settings = m_services.settings;
    auto option = [settings](std::string_view key, int fallback) {
        return settings ? settings->readInt(platform::kMainSection, key, fallback) : fallback;
    };
    const int32_t fitPitch = option(kRecordingPitchShiftKey, 1) != 0 ? 1 : 0;
    // The options dialog's range, 0 to 4.0, whatever a hand-edited settings file says.
    const double pitchScale = std::clamp(option(kRecordingPitchMagniKey, 10), 0, 40) / 10.0;
    const double rangeScale = std::clamp(option(kRecordingRangeMagniKey, 10), 0, 40) / 10.0;
    const std::u16string dictionary = platform::utf8ToUtf16(m_services.dictionaries.wave);
    const std::u16string file = platform::utf8ToUtf16(recording);
    PhoneNode* list = nullptr;
    const int32_t status = KESTA_getDpW(wide(dictionary), wide(m_keptAnalysed), wide(file), nullptr,
                                        0, fitPitch, 1.0, pitchScale, rangeScale, &list);
    m_keptProsody.reset(list);
    if (deleteRecording) {
        ::unlink(recording.c_str());
    }
    if (status != 0) {
        dropWave();
        tell(recordingExtractionMessage(status));
        m_editor.setData(std::nullopt, nullptr, 0, factors());
        return -1;
    }

    const int32_t prepared = m_keptProsody ? engine.preparePhones(m_keptProsody.get())
                                           : engine.prepareText(m_keptAnalysed);
    if (prepared != 0) {
        dropWave();
        tell(kRecordingSynthesisFailedMessage);
        return prepared;
    }
    synthesis::SamplePath out;
    if (!out.open(wavePath, rate)) {
        engine.stop();
        out.discard();
        tell(kRecordingSynthesisFailedMessage);
        return synthesis::kRunFileError;
    }
    bool cancelled = false;
    const int32_t generated = generateLoop(engine, out, progress, &cancelled);
    engine.stop();
    const bool written = out.finish();
    if (generated != 0 || !written) {
        out.discard();
        tell(kRecordingSynthesisFailedMessage);
        return generated != 0 ? generated : synthesis::kRunFileError;
    }
    if (cancelled) {
        out.discard();
        return -1;
    }
    m_editor.setData(wavePath, m_keptProsody.get(), phonelist::textChecksum(pieces), factors());
    return 0;
}

}  // namespace mirelva::session
