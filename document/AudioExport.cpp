/*
 * Writes the chosen sentences' wave files as one mono audio file, MP3 or WAV depending on the
 * output name's extension. Each file's 16-bit stereo data is read in fixed-size blocks and passed
 * through the effect chains when they are active. The chains' latency is dropped from the start,
 * the rest is averaged to mono and handed to a Sink, and silent blocks after the last file flush
 * the latency tail. Output goes to a temporary replacement file that is committed only when all
 * writing succeeded. The effect slots are then restarted. exportAudio wraps this in a session run
 * and restores the active row after an all-sentences export.
 */
#include "document/AudioExport.h"

#include "document/TextImport.h"
#include "document/vtmp3/VtMP3.h"
#include "platform/Files.h"
#include "platform/Prompter.h"
#include "platform/Text.h"
#include "session/EditorSession.h"
#include "vsthost/EffectHost.h"
#include "wave/WaveFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>

namespace mirelva::document {

namespace {

static_assert(kExportBlockFrames == vsthost::kProcessFrames,
              "the export feeds the chains the block size they were configured with");
// The mono mix relies on an arithmetic shift (rounding toward minus infinity).
static_assert((-3 >> 1) == -2, "right shift of negative values must be arithmetic");

// Data is interleaved stereo: two samples per frame and two bytes per sample, so a block of N
// frames holds 2N samples and 4N bytes.
constexpr size_t kBlockSamples = 2 * kExportBlockFrames;
constexpr size_t kBlockBytes = 2 * kBlockSamples;

// Where the mono samples go.
class Sink {
  public:
    virtual ~Sink() = default;
    virtual bool write(const int16_t* mono, size_t frames) = 0;
    // Completes and closes the file; true only when everything reached it.
    virtual bool finish() = 0;
};

// Writes mono 16-bit PCM at the export rate.
class WavSink : public Sink {
  public:
    bool open(const std::string& path) { return m_writer.create(path, 1, kExportSampleRate); }
    bool write(const int16_t* mono, size_t frames) override {
        return m_writer.appendFrames(mono, frames);
    }
    bool finish() override { return m_writer.close(); }

  private:
    wave::WaveWriter m_writer;
};

class Mp3Sink : public Sink {
  public:
    // Ends an encoder stream that was started but never finished.
    ~Mp3Sink() override {
        if (m_started) {
            MP3StreamEncode_Write_End();
        }
    }
    bool open(const std::string& path) {
        const auto format = wave::WaveFormat::pcm16(1, kExportSampleRate).toBytes();
        const std::u16string path16 = platform::utf8ToUtf16(path);
        m_started = MP3StreamEncode_Write_Start(path16.c_str(), format.data(), kExportMp3Bitrate,
                                                nullptr) != 0;
        return m_started;
    }
    bool write(const int16_t* mono, size_t frames) override {
        return MP3StreamEncode_Write(mono, int(2 * frames)) != -1;
    }
    bool finish() override {
        // m_started is cleared first so the destructor does not end the stream a second time.
        m_started = false;
        return MP3StreamEncode_Write_End() != 0;
    }

  private:
    bool m_started = false;
};

// Any type other than MP3 is written as WAV. A sink that cannot open its file gives null.
std::unique_ptr<Sink> openSink(AudioFileType type, const std::string& path) {
    if (type == AudioFileType::Mp3) {
        auto sink = std::make_unique<Mp3Sink>();
        return sink->open(path) ? std::move(sink) : nullptr;
    }
    auto sink = std::make_unique<WavSink>();
    return sink->open(path) ? std::move(sink) : nullptr;
}

// The processed stream: blocks through the chains, the first `latency` frames dropped, the rest
// mixed to mono and written.
class ChainWriter {
  public:
    ChainWriter(const audio::EffectPass& effects, int latency, Sink& sink)
        : m_effects(effects), m_sink(sink), m_toDrop(latency) {}

    // Processes one block in place and writes what is kept. The frames kept, or -1 when the
    // sink failed.
    int put(std::array<int16_t, kBlockSamples>& block) {
        if (m_effects.active()) {
            m_effects.host->processBlock(block.data(), m_effects.mixer->masterVolume());
        }
        // Latency is dropped across as many blocks as it spans. For example, with 1024-frame
        // blocks and a latency of 1500, the first block keeps 0 frames, and the second drops 476
        // and keeps 548.
        const int dropped = std::min(m_toDrop, kExportBlockFrames);
        m_toDrop -= dropped;
        const int kept = kExportBlockFrames - dropped;
        for (int i = 0; i < kept; ++i) {
            const int left = block[size_t(2 * (dropped + i))];
            const int right = block[size_t(2 * (dropped + i) + 1)];
            // Averages left and right with an arithmetic shift, so (-3 + 0) >> 1 gives -2. The sum
            // of two int16 values fits in an int, and their halved sum fits back in an int16.
            m_mono[size_t(i)] = int16_t((left + right) >> 1);
        }
        // A block that is dropped entirely writes nothing and still counts as success.
        if (kept > 0 && !m_sink.write(m_mono.data(), size_t(kept))) {
            return -1;
        }
        m_written += std::uint64_t(kept);
        return kept;
    }

    std::uint64_t written() const { return m_written; }

  private:
    const audio::EffectPass& m_effects;
    Sink& m_sink;
    int m_toDrop;
    std::uint64_t m_written = 0;
    std::array<int16_t, kExportBlockFrames> m_mono{};
};

enum class Feed { Done, Cancelled, Failed };

// One sentence file through the chain, block by block, with the progress sink after every
// fifth block. A file without a readable header contributes nothing.
Feed feedFile(const std::string& path, ChainWriter& chain, platform::ProgressSink* progress,
              double progressFrom, double progressSpan) {
    const std::optional<wave::WaveInfo> info = wave::readWaveHeader(path);
    // A file whose header cannot be read, or that cannot be opened, is skipped while the export
    // goes on.
    if (!info) {
        return Feed::Done;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return Feed::Done;
    }
    Feed result = Feed::Done;
    // A failed seek also skips the file, but the file is still closed.
    if (std::fseek(file, long(info->dataOffset), SEEK_SET) == 0) {
        std::array<uint8_t, kBlockBytes> bytes;
        std::array<int16_t, kBlockSamples> block;
        uint32_t remaining = info->dataBytes;
        // Counting starts at 1, so progress is reported after every kExportPumpInterval-th block
        // rather than after the first one.
        for (int blocks = 1; remaining > 0; ++blocks) {
            // A short read leaves the rest of the block silent.
            bytes.fill(0);
            const size_t got =
                std::fread(bytes.data(), 1, std::min<size_t>(kBlockBytes, remaining), file);
            // Zero bytes means the file ended before the data size in its header; this file's
            // audio stops there.
            if (got == 0) {
                break;
            }
            remaining -= uint32_t(got);
            for (size_t i = 0; i < kBlockSamples; ++i) {
                // Samples are little-endian 16-bit. An odd byte count leaves the last sample's
                // high byte at the zero from the fill.
                block[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
            }
            if (chain.put(block) < 0) {
                result = Feed::Failed;
                break;
            }
            if (progress && blocks % kExportPumpInterval == 0) {
                // Progress covers this file's share of the whole. For example, the second of four
                // files, half read, reports 0.25 + 0.25 * 0.5 = 0.375.
                progress->setProgress(progressFrom +
                                      progressSpan * (1.0 - double(remaining) / info->dataBytes));
                progress->pump();
                // Cancellation is checked only after a pump, so it takes effect within one
                // progress interval.
                if (progress->cancelled()) {
                    result = Feed::Cancelled;
                    break;
                }
            }
        }
    }
    std::fclose(file);
    return result;
}

// Silent blocks through the chain until `frames` frames of them have been written.
bool feedTail(ChainWriter& chain, int frames) {
    // Counts kept frames, not blocks, so blocks still being dropped for latency do not count. The
    // last block is written whole, which can add up to one block beyond `frames`.
    std::array<int16_t, kBlockSamples> block;
    for (int written = 0; written < frames;) {
        block.fill(0);
        const int kept = chain.put(block);
        if (kept < 0) {
            return false;
        }
        written += kept;
    }
    return true;
}

ExportResult failed(const ExportOutput& output, const std::string& outputPath,
                    platform::WriteRefusal refusal = platform::WriteRefusal::None) {
    // Reports through the prompter when one is given: a general write failure, or the refusal's
    // own message for the output path.
    if (output.prompter) {
        output.prompter->message(refusal == platform::WriteRefusal::None
                                     ? std::string(kWriteFailedMessage)
                                     : writeRefusalMessage(outputPath, refusal));
    }
    return ExportResult::Failed;
}

// Everything of the writing that needs the temporary file; the caller restarts the slots.
ExportResult writeThroughTemp(const std::vector<std::string>& files, const std::string& outputPath,
                              const audio::EffectPass& effects, const ExportOutput& output) {
    // Through a symbolic link the file it leads to is replaced, and the link stays.
    platform::WriteRefusal refusal = platform::WriteRefusal::None;
    const std::unique_ptr<platform::ReplacementFile> replacement =
        platform::ReplacementFile::create(outputPath, &refusal);
    // When the replacement file cannot be made, the refusal explains why, and that is passed on to
    // the message.
    if (!replacement) {
        return failed(output, outputPath, refusal);
    }
    const std::string& temp = replacement->tempPath();
    // The file type follows the final output name, not the temporary path.
    std::unique_ptr<Sink> sink = openSink(audioFileTypeForPath(outputPath), temp);
    if (!sink) {
        return failed(output, outputPath);
    }
    // The latency is taken once: a plug-in that changes it during the export does not shift the
    // output.
    const int latency = effects.latency();
    ChainWriter chain(effects, latency, *sink);
    Feed feed = Feed::Done;
    // Stops at the first file that fails or is cancelled. Each file gets an equal share of the
    // progress.
    for (size_t i = 0; i < files.size() && feed == Feed::Done; ++i) {
        feed = feedFile(files[i], chain, output.progress, double(i) / files.size(),
                        1.0 / files.size());
    }
    // The latency frames dropped at the start are made up with silence at the end, so the chains'
    // delayed output is written out.
    if (feed == Feed::Done && latency > 0 && !feedTail(chain, latency)) {
        feed = Feed::Failed;
    }
    // The sink is finished and released even after a cancel or a failure, so the output file is
    // closed before returning.
    const bool finished = sink->finish();
    sink.reset();
    if (feed == Feed::Cancelled) {
        return ExportResult::Cancelled;
    }
    // Commit runs only after every block was written and the sink finished. A cancel commits
    // nothing and shows no message.
    if (feed == Feed::Failed || !finished || !replacement->commit()) {
        return failed(output, outputPath);
    }
    if (output.progress) {
        output.progress->setProgress(1.0);
    }
    // The frame count is reported only for a written file.
    if (output.framesWritten) {
        *output.framesWritten = chain.written();
    }
    return ExportResult::Written;
}

}  // namespace

AudioFileType audioFileTypeForPath(const std::string& path) {
    // Only the last path component is checked, so a folder named with .mp3 does not count. The
    // match ignores case, so "Talk.MP3" is written as MP3.
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() >= 4 && platform::equalsIgnoringCase(name.substr(name.size() - 4), ".mp3")
               ? AudioFileType::Mp3
               : AudioFileType::Wav;
}

std::vector<std::string> buildExportList(session::EditorSession& session, ExportScope scope) {
    if (scope == ExportScope::AllSentences) {
        return session.prepareAllRows();
    }
    // With no active row, the active-row scope has nothing to export.
    if (session.activeIndex() < 0) {
        return {};
    }
    if (std::optional<std::string> file = session.prepareActiveRow()) {
        return {*file};
    }
    return {};
}

ExportResult writeAudioFile(const std::vector<std::string>& files, const std::string& outputPath,
                            const audio::EffectPass& effects, const ExportOutput& output) {
    // The slots are restarted whatever the result was, including a cancel.
    const ExportResult result = writeThroughTemp(files, outputPath, effects, output);
    // The plug-ins start playback from a clean state again.
    if (effects.host) {
        effects.host->restartAllSlots();
    }
    return result;
}

ExportResult exportAudio(session::EditorSession& session, ExportScope scope,
                         const std::string& outputPath, const audio::EffectPass& effects,
                         const ExportOutput& output, const ExportProgressShow& showProgress) {
    // When the session will not start an export, nothing runs and no progress is shown.
    if (!session.mayStart("an export")) {
        return ExportResult::Nothing;
    }
    // One run from the first synthesis to the last block written: the progress dialog stays
    // up between the two and closes at the end, whatever happens.
    const session::EditorSession::Run run(session);
    // Remembered before the rows are prepared, and restored afterwards only for the all-sentences
    // scope.
    const int remembered = session.activeIndex();
    const std::vector<std::string> files = buildExportList(session, scope);
    ExportResult result = ExportResult::Nothing;
    // An empty list writes no file, shows no progress and returns Nothing.
    if (!files.empty()) {
        if (showProgress) {
            showProgress(true);
        }
        result = writeAudioFile(files, outputPath, effects, output);
        // The list of files is handed back only when the output was committed.
        if (result == ExportResult::Written && output.filesWritten) {
            *output.filesWritten = files;
        }
        if (showProgress) {
            showProgress(false);
        }
    }
    if (scope == ExportScope::AllSentences) {
        session.activateRow(remembered, true);
    }
    return result;
}

}  // namespace mirelva::document
