// Synthesis with the prosody of a recording, with the real engine and the real prosody library:
// the refusals that come before any dialog, the conversion of input files, files with more
// chunks or paths outside CP932, the recording's timing reaching the sentence, extraction
// failures and the microphone's recording file.
#include "session/EditorSession.h"
#include "session/testing/RealEngineSessionTest.h"

#include "dsp/testing/Measure.h"
#include "platform/Profile.h"
#include "platform/ScriptedPrompter.h"
#include "platform/TempFolder.h"
#include "platform/testing/TestFolder.h"
#include "prosody/include/kesta1.h"
#include "synthesis/Sabrel3SpeechEngine.h"
#include "wave/WaveFile.h"
#include "wave/testing/WaveSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace mirelva;
using namespace mirelva::session;
using namespace mirelva::synthesis;

namespace {

using testsupport::kBin;
// The sentence has no closing mark; the timing test expects the session to analyse it with "。"
// appended and to keep that analysis.
constexpr char16_t kSentence[] = u"今日はとてもいい天気ですね";

// Writes the low `bytes` bytes of `value` least significant first, as RIFF fields are stored;
// le(16, 4) gives 10 00 00 00 and le(1, 2) gives 01 00, and any higher bytes are dropped.
std::string le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out.push_back(char(value >> (8 * i) & 0xFF));
    }
    return out;
}

// A PCM wave file with any sample size, written byte by byte; `chunks` go between "fmt " and
// "data".
void writeWave(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits,
               const std::string& data, const std::string& chunks = {}) {
    // Bytes per frame: stereo 16-bit gives 2 * 16 / 8 = 4, so the byte rate for 44100 Hz becomes
    // 176400.
    const uint32_t block = channels * bits / 8u;
    // The RIFF size counts everything after its own field: "WAVE", the fmt chunk's 8-byte header
    // and 16 bytes, and the data chunk's 8-byte header make 36, plus the extra chunks and the
    // samples; `chunks` must therefore already carry their own ids and sizes. Format tag 1 is
    // plain PCM.
    const std::string file = "RIFF" + le(uint32_t(36 + chunks.size() + data.size()), 4) +
                             "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) +
                             le(rate * block, 4) + le(block, 2) + le(bits, 2) + chunks + "data" +
                             le(uint32_t(data.size()), 4) + data;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the session opens it.
    std::ofstream(path, std::ios::binary) << file;
}

// Each sample goes through uint16_t so its two's-complement bits are kept: -1 is written as FF FF.
std::string pcm16(const std::vector<int16_t>& samples) {
    std::string out;
    for (int16_t s : samples) {
        out += le(uint16_t(s), 2);
    }
    return out;
}

// The progress dialog of a run: a scripted one when a test sets it, else none that cancels.
class ProgressSlot : public platform::ProgressSink {
  public:
    // With no target set, pumping does nothing and `cancelled` stays false, so a run goes to its
    // end.
    void pump() override {
        if (target) {
            target->pump();
        }
    }
    bool cancelled() const override { return target && target->cancelled(); }
    // Not owned; a test that points it at a scripted dialog must clear it once that dialog is
    // gone, as the cancel test does.
    platform::ScriptedProgress* target = nullptr;
};

class RecordingSynthesisTest : public testsupport::RealEngineSessionTest {
  protected:
    // Both dialogs count into m_dialogs and hand back whatever the test stored; the default, no
    // value, makes a dialog that did not end with OK.
    void SetUp() override {
        SessionServices s = baseServices();
        s.progress = &m_progress;
        s.chooseAudioFile = [this] {
            ++m_dialogs;
            return m_chosen;
        };
        s.recordSentence = [this] {
            ++m_dialogs;
            return m_recorded;
        };
        // Copied before `s` is moved into the session, after which its members can't be relied on.
        m_dictionaries = s.dictionaries;
        start(std::move(s));
    }

    // With the recording kind set to 1 the runs take `path` from the file dialog; the microphone
    // test leaves it unset and gets the recording dialog instead.
    void useFile(const std::string& path) {
        m_settings->writeInt(platform::kMainSection, kRecordingKindKey, 1);
        m_chosen = path;
    }

    // The sentence as the engine speaks it with its own handle at the lowest speed and speed
    // change rate and a higher pitch: mono 16-bit at the engine's 22050 Hz.
    std::vector<int16_t> slowHighRecording() {
        // A second engine, separate from the session's, so the parameter changes below leave the
        // session's own speech untouched; it is taken down at the end.
        std::unique_ptr<SpeechEngine> engine =
            initEngine([] { return std::unique_ptr<SpeechEngine>(Sabrel3SpeechEngine::create()); },
                       *m_settings, m_dictionaries, nullptr);
        EXPECT_EQ(engineRate(*engine), 22050);
        // getParam fills the range and current value; speed and speed change rate go to their
        // minimum, and pitch rises by one but never above the maximum.
        double lo = 0, hi = 0, current = 0;
        engine->getParam(kParamSpeed, &lo, &hi, &current);
        engine->setParam(kParamSpeed, lo);
        engine->getParam(kParamSpeedRate, &lo, &hi, &current);
        engine->setParam(kParamSpeedRate, lo);
        engine->getParam(kParamPitch, &lo, &hi, &current);
        engine->setParam(kParamPitch, std::min(hi, current + 1));
        std::u16string analysed;
        EXPECT_EQ(engine->analyzeText(kSentence, &analysed), 0);
        EXPECT_EQ(engine->prepareText(analysed), 0);
        std::vector<int16_t> out, block(512);
        // Generation continues while the engine returns 1; any other status ends the loop. `got`
        // is in bytes, so 1024 bytes fill the 512 samples and got / 2 samples are kept, never a
        // negative count.
        for (int32_t status = 1; status == 1;) {
            int32_t got = 0;
            status = engine->generate(block.data(), 1024, &got);
            out.insert(out.end(), block.begin(), block.begin() + std::max(0, got / 2));
        }
        engine->stop();
        takeDownEngine(engine, m_dictionaries);
        return out;
    }

    // Counts entries in the session's temp folder whose name begins with `prefix`; the tests count
    // converted recordings by 'R' and waves by 'W'.
    size_t tempFiles(char prefix) const {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(m_temp->path())) {
            n += e.path().filename().string()[0] == prefix;
        }
        return n;
    }

    // Returns the first match in directory order, or an empty string when none; the tests call it
    // only after tempFiles showed exactly one.
    std::string tempFile(char prefix) const {
        for (const auto& e : std::filesystem::directory_iterator(m_temp->path())) {
            if (e.path().filename().string()[0] == prefix) {
                return e.path().string();
            }
        }
        return {};
    }

    EngineDictionaries m_dictionaries;
    ProgressSlot m_progress;
    std::optional<std::string> m_chosen, m_recorded;
    int m_dialogs = 0;
};

}  // namespace

// A fragment tag built from the session's first fragment, and a fixed sound tag, are refused like
// an empty row; the chosen file is never written, so reaching it would bring a different message.
TEST_F(RecordingSynthesisTest, EmptyTextAndSoundTagsAreRefusedBeforeAnything) {
    ASSERT_FALSE(m_fragments.entries().empty());
    const std::u16string fragment = u"＜" + m_fragments.entries().front().name + u"＞";
    const struct {
        std::u16string text;
        const char* message;
    } cases[] = {
        {u"", kRecordingEnterTextMessage},
        {fragment + u"こんにちは", kRecordingSoundTagsMessage},
        {u"こんにちは＜定型音3＞", kRecordingSoundTagsMessage},
    };
    useFile(m_folder.file("never.wav"));
    for (const auto& c : cases) {
        // setRowText(0, ...) relies on clearRows leaving a row 0.
        session().clearRows();
        session().setRowText(0, c.text);
        session().setRowPitchEdited(0, true);
        m_prompter.clear();
        // A refusal still returns 0; the pitch flag, set just before, staying on shows the discard
        // question was never asked.
        EXPECT_EQ(session().synthesizeFromRecording(), 0);
        // Neither the discard question nor a dialog came first.
        EXPECT_EQ(m_prompter.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(m_dialogs, 0);
        EXPECT_TRUE(session().row(0).pitchEdited);
    }
}

TEST_F(RecordingSynthesisTest, InputFilesAreConvertedToMono22050WhenTheyAreNotAlready) {
    const struct {
        const char* name;
        uint32_t rate;
        uint16_t channels, bits;
        bool converted;
        const char* message;  // a refusal, or null
    } cases[] = {
        {"stereo44100", 44100, 2, 16, true, nullptr},
        {"mono8000", 8000, 1, 16, true, nullptr},
        {"mono22050", 22050, 1, 16, false, nullptr},
        {"mono22050x8bit", 22050, 1, 8, false, kRecordingUnsupportedFileMessage},
        {"missing", 0, 0, 0, false, kRecordingFileNotFoundMessage},
    };
    session().clearRows();
    session().setRowText(0, kSentence);
    // A 440 Hz tone at 0.6 of full scale, about 19660 at its peak.
    constexpr double kAmplitude = 0.6, kTone = 440;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_folder.file(std::string(c.name) + ".wav");
        if (c.rate != 0) {
            // One second of a tone on the first channel, silence on the second.
            std::vector<int16_t> samples;
            // One second of frames; for two channels a zero follows each tone sample, so the
            // second channel is silent.
            for (uint32_t i = 0; i < c.rate; ++i) {
                const double v = kAmplitude * std::sin(2 * M_PI * kTone * i / c.rate);
                samples.push_back(int16_t(std::lround(v * 32767)));
                if (c.channels == 2) {
                    samples.push_back(0);
                }
            }
            std::string data = pcm16(samples);
            if (c.bits == 8) {
                // For the 8-bit case the data becomes one second of 0x80, the midpoint of unsigned
                // 8-bit PCM, which the session refuses rather than converts.
                data = std::string(c.rate, '\x80');
            }
            // The missing case has rate 0 and no file is written, so the session reports the file
            // as not found.
            writeWave(path, c.rate, c.channels, c.bits, data);
        }
        // The temp folder is emptied so the 'R' count below sees only this case's conversion.
        for (const auto& e : std::filesystem::directory_iterator(m_temp->path())) {
            std::filesystem::remove(e.path());
        }
        useFile(path);
        m_prompter.clear();
        session().synthesizeFromRecording();
        if (c.message) {
            EXPECT_EQ(m_prompter.texts(), std::vector<std::string>{c.message});
        }
        // One 'R' file for a converted input, none for a file used as it is or refused.
        ASSERT_EQ(tempFiles('R'), c.converted ? 1u : 0u);
        if (!c.converted) {
            continue;
        }
        const std::string converted = tempFile('R');
        const auto info = wave::readWaveHeader(converted);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->format, wave::WaveFormat::pcm16(1, 22050));
        // One second within 1%, that is 22050 ± 220 frames.
        EXPECT_NEAR(double(info->frameCount), 22050, 22050 * 0.01);
        const auto x = testsupport::readWaveSamples(converted);
        EXPECT_NEAR(testsupport::pitchAt(x, 22050, 200, 800), kTone, kTone * 0.01);
        // Two channels become their mean.
        const double amplitude = c.channels == 2 ? kAmplitude / 2 : kAmplitude;
        // A sine's RMS is its amplitude over √2: mono gives 0.6 / 1.414 * 32768 ≈ 13900, and the
        // stereo mean of tone and silence halves it to about 6950, each within 3%.
        EXPECT_NEAR(testsupport::rmsOf(x, 22050, 200, 800), amplitude / M_SQRT2 * 32768,
                    amplitude / M_SQRT2 * 32768 * 0.03);
    }
}

TEST_F(RecordingSynthesisTest, TheRecordingsTimingReachesTheSentence) {
    ASSERT_TRUE(session().appendRow(kSentence));
    session().activateRow(0, true);
    ASSERT_EQ(session().synthesizeActiveRow(), 0);
    const double ownSeconds =
        double(wave::readWaveHeader(session().editor().wavePath())->frameCount) / 44100;
    const std::vector<int16_t> recording = slowHighRecording();
    const double recordedSeconds = double(recording.size()) / 22050;
    // The recording must last over 1.3 times the session's own timing, e.g. more than 2.6 s
    // against 2.0 s, so a result matching it cannot be the engine's own timing.
    ASSERT_GT(recordedSeconds, ownSeconds * 1.3) << "the recording must be clearly slower";
    writeWave(m_folder.file("slow.wav"), 22050, 1, 16, pcm16(recording));
    useFile(m_folder.file("slow.wav"));

    session().setRowPitchEdited(0, true);
    m_prompter.clear();
    // The queued Yes answers the discard question that the pitch flag set above brings up.
    m_prompter.queueAnswer(platform::PromptAnswer::Yes);
    ASSERT_EQ(session().synthesizeFromRecording(), 0)
        << ::testing::PrintToString(m_prompter.texts());
    EXPECT_EQ(m_prompter.texts(), std::vector<std::string>{kDiscardPitchQuestion});
    EXPECT_FALSE(session().row(0).pitchEdited);
    EXPECT_EQ(tempFiles('R'), 0u);  // used as it is

    const auto& editor = session().editor();
    EXPECT_FALSE(editor.model().segments.empty());
    const auto info = wave::readWaveHeader(editor.wavePath());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, wave::WaveFormat::pcm16(2, 44100));
    const double resultSeconds = double(info->frameCount) / 44100;
    std::printf("own timing %.3f s, recording %.3f s, from the recording %.3f s\n", ownSeconds,
                recordedSeconds, resultSeconds);
    // The result follows the recording's length within 5%, not the engine's own timing.
    EXPECT_NEAR(resultSeconds, recordedSeconds, recordedSeconds * 0.05);
    EXPECT_EQ(editor.checksum(), session().rowTextChecksum(0));

    // The sentence was analysed with the sentence end appended, and the results are kept until
    // a new document.
    std::u16string analysed;
    // The session's engine analyses the sentence with "。" appended; that must equal what the
    // session kept.
    ASSERT_EQ(session().engine()->analyzeText(std::u16string(kSentence) + u"。", &analysed), 0);
    EXPECT_EQ(session().keptAnalysedText(), analysed);
    EXPECT_NE(session().keptProsodyList(), nullptr);
    // Clearing the rows drops both kept results.
    session().clearRows();
    EXPECT_TRUE(session().keptAnalysedText().empty());
    EXPECT_EQ(session().keptProsodyList(), nullptr);
}

// Files as converters and recorders write them, with a "fact" and a "LIST" chunk, and a file
// in a folder whose name has no CP932 form go to the prosody library as they are and give the
// plain file's result.
TEST_F(RecordingSynthesisTest, FilesWithMoreChunksAndPathsOutsideCp932AreTaken) {
    ASSERT_TRUE(session().appendRow(kSentence));
    session().activateRow(0, true);
    const std::string data = pcm16(slowHighRecording());
    // An INFO list holding an ISFT entry: the literal's 13 characters plus its terminating NUL
    // make the 14 bytes its size field gives, an even count so no pad byte follows.
    const std::string info = "INFOISFT" + le(14, 4) + std::string("Lavf59.27.100", 14);
    // The fact chunk's count is the number of samples, data bytes / 2 for mono 16-bit.
    const std::string chunks = "fact" + le(4, 4) + le(uint32_t(data.size() / 2), 4) + "LIST" +
                               le(uint32_t(info.size()), 4) + info;
    std::filesystem::create_directory(m_folder.file("é"));
    const struct {
        const char* name;
        std::string path;
        std::string chunks;
    } cases[] = {
        {"plain", m_folder.file("plain.wav"), ""},
        {"fact and LIST chunks", m_folder.file("chunks.wav"), chunks},
        {"folder é", m_folder.file("é/plain.wav"), ""},
    };
    // The first case's frame count is the reference every case must match.
    std::optional<uint32_t> plainFrames;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeWave(c.path, 22050, 1, 16, data, c.chunks);
        useFile(c.path);
        m_prompter.clear();
        ASSERT_EQ(session().synthesizeFromRecording(), 0)
            << ::testing::PrintToString(m_prompter.texts());
        EXPECT_TRUE(m_prompter.texts().empty());
        EXPECT_EQ(tempFiles('R'), 0u);  // used as it is
        const auto result = wave::readWaveHeader(session().editor().wavePath());
        ASSERT_TRUE(result);
        if (!plainFrames) {
            plainFrames = result->frameCount;
        }
        EXPECT_EQ(result->frameCount, *plainFrames);
    }
}

TEST_F(RecordingSynthesisTest, AFailedExtractionSaysWhyAndClearsTheEditor) {
    ASSERT_TRUE(session().appendRow(kSentence));
    session().activateRow(0, true);
    ASSERT_EQ(session().synthesizeActiveRow(), 0);
    ASSERT_FALSE(session().editor().model().segments.empty());
    // Two seconds of zeros (2 bytes × 22050 frames), from which the prosody library finds nothing;
    // either of two statuses is accepted.
    writeWave(m_folder.file("silence.wav"), 22050, 1, 16, std::string(2 * 22050, '\0'));
    useFile(m_folder.file("silence.wav"));
    // Waves counted before the run, to show a failed run leaves no new one.
    const size_t waves = tempFiles('W');
    m_prompter.clear();

    // Unlike a refusal, a failed extraction returns -1, and the editor is emptied rather than
    // kept.
    EXPECT_EQ(session().synthesizeFromRecording(), -1);
    ASSERT_EQ(m_prompter.texts().size(), 1u);
    EXPECT_TRUE(m_prompter.texts()[0] == recordingExtractionMessage(KESTA1RET_NO_SPEECH) ||
                m_prompter.texts()[0] == recordingExtractionMessage(KESTA1RET_EXTRACT_FAILED))
        << m_prompter.texts()[0];
    EXPECT_TRUE(session().editor().model().segments.empty());
    EXPECT_TRUE(session().editor().wavePath().empty());
    EXPECT_EQ(tempFiles('W'), waves);  // no wave left behind

    // Statuses without a message of their own name themselves after the general one.
    const std::string general = recordingExtractionMessage(KESTA1RET_EXCEPTION);
    EXPECT_EQ(general.substr(general.size() - 6), " : -17");
    EXPECT_EQ(recordingExtractionMessage(2), general.substr(0, general.size() - 6) + " : 2");
}

TEST_F(RecordingSynthesisTest, TheMicrophonesRecordingIsDeletedAfterTheRun) {
    ASSERT_TRUE(session().appendRow(kSentence));
    session().activateRow(0, true);
    // A recording dialog that is not finished with OK ends the command.
    EXPECT_EQ(session().synthesizeFromRecording(), 0);
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_TRUE(m_prompter.texts().empty());

    const std::string recorded = m_folder.file("recorded.wav");
    writeWave(recorded, 22050, 1, 16, pcm16(slowHighRecording()));
    m_recorded = recorded;
    EXPECT_EQ(session().synthesizeFromRecording(), 0)
        << ::testing::PrintToString(m_prompter.texts());
    EXPECT_FALSE(std::filesystem::exists(recorded));
    EXPECT_FALSE(session().editor().model().segments.empty());
}

TEST_F(RecordingSynthesisTest, ACancelledRunLeavesTheEditorAsItWas) {
    ASSERT_TRUE(session().appendRow(kSentence));
    session().activateRow(0, true);
    ASSERT_EQ(session().synthesizeActiveRow(), 0);
    const std::string wave = session().editor().wavePath();
    const size_t segments = session().editor().model().segments.size();
    writeWave(m_folder.file("slow.wav"), 22050, 1, 16, pcm16(slowHighRecording()));
    useFile(m_folder.file("slow.wav"));
    const size_t waves = tempFiles('W');
    // Cancelled before the extraction (the first look at the dialog), and while the wave is
    // being written (the second).
    for (long pumps : {1, 2}) {
        // Each pass uses a fresh scripted dialog; the pump count checked below shows the run
        // stopped right at the cancel.
        platform::ScriptedProgress progress(pumps);
        m_progress.target = &progress;
        EXPECT_EQ(session().synthesizeFromRecording(), -1) << pumps;
        EXPECT_EQ(progress.pumps(), pumps);
        EXPECT_EQ(session().editor().wavePath(), wave);
        EXPECT_EQ(session().editor().model().segments.size(), segments);
        EXPECT_EQ(tempFiles('W'), waves);
        EXPECT_TRUE(m_prompter.texts().empty());
    }
    // The scripted dialog of the last pass is gone, so the pointer is cleared before anything can
    // pump through it.
    m_progress.target = nullptr;
}
