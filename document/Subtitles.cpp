/*
 * Turns the sentence wave files of an export into a SubRip or WebVTT subtitle file.
 * subtitleSources pairs each exported file with the text of its row. subtitleCues scans each file
 * for the first and last frame loud enough to count as speech, and places a cue on the export's
 * timeline, which advances by whole blocks per file. subtitleDocument formats the cues.
 * exportSubtitles builds the export list while the session's run is held, and writeSubtitles
 * writes the result in one atomic step.
 */
#include "document/Subtitles.h"

#include <cstdio>
#include <cstdlib>

#include "document/Document.h"
#include "platform/Profile.h"
#include "platform/Prompter.h"
#include "platform/Text.h"
#include "session/EditorSession.h"
#include "text/Notation.h"
#include "wave/WaveFile.h"

namespace mirelva::document {
namespace {

// The export reads every sentence file as 16-bit stereo in blocks of this many bytes.
constexpr std::uint64_t kBlockBytes = 4 * kExportBlockFrames;

// `frames` stays empty when the header cannot be read, the file cannot be opened or no frame
// reaches the speech level; such a file gets no cue.
struct SpeechSpan {
    std::uint64_t blocks = 0;  // whole blocks the file takes in the export
    std::optional<std::pair<std::uint64_t, std::uint64_t>> frames;  // first and last of speech
};

SpeechSpan speechSpan(const std::string& path) {
    SpeechSpan span;
    const std::optional<wave::WaveInfo> info = wave::readWaveHeader(path);
    if (!info) {
        return span;
    }
    // Rounds up, so a file of kBlockBytes + 1 data bytes takes 2 blocks on the export's timeline.
    span.blocks = (info->dataBytes + kBlockBytes - 1) / kBlockBytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return span;
    }
    if (std::fseek(file, long(info->dataOffset), SEEK_SET) == 0) {
        unsigned char bytes[4096];
        std::uint64_t frame = 0;
        // Only whole 4-byte frames are scanned; 10 data bytes scan as 8.
        std::uint32_t remaining = info->dataBytes - info->dataBytes % 4;
        while (remaining > 0) {
            const size_t got =
                std::fread(bytes, 1, std::min<size_t>(sizeof bytes, remaining), file);
            // A read of less than one frame (end of file or an error) ends the scan; the frames
            // found so far stand.
            if (got < 4) {
                break;
            }
            remaining -= std::uint32_t(got);
            // `frame` counts from the start of the data; each frame is a little-endian signed
            // 16-bit left sample followed by the right one.
            for (size_t i = 0; i + 3 < got; i += 4, ++frame) {
                const int left = int16_t(std::uint16_t(bytes[i] | bytes[i + 1] << 8));
                const int right = int16_t(std::uint16_t(bytes[i + 2] | bytes[i + 3] << 8));
                // Either channel reaching the level marks speech; the first such frame sets both
                // ends, and later ones move only the last.
                if (std::abs(left) >= kSubtitleSpeechLevel ||
                    std::abs(right) >= kSubtitleSpeechLevel) {
                    if (!span.frames) {
                        span.frames.emplace(frame, frame);
                    }
                    span.frames->second = frame;
                }
            }
        }
    }
    std::fclose(file);
    return span;
}

// The row's readable text as lines without surrounding blanks; empty lines dropped.
std::string cueText(const std::u16string& typed, const text::FragmentList& fragments) {
    const std::u16string readable = text::readableText(typed, fragments);
    std::u16string out;
    size_t start = 0;
    // The `<=` also visits the empty segment after a final line break; an empty text runs once and
    // yields nothing.
    while (start <= readable.size()) {
        // A "\r\n" pair leaves an empty segment between its two characters, which the test below
        // drops.
        size_t end = readable.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) {
            end = readable.size();
        }
        size_t first = start;
        size_t last = end;
        // The ideographic space U+3000 counts as blank alongside space and tab.
        const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; };
        while (first < last && blank(readable[first])) {
            ++first;
        }
        while (last > first && blank(readable[last - 1])) {
            --last;
        }
        if (last > first) {
            if (!out.empty()) {
                out += u'\n';
            }
            out.append(readable, first, last - first);
        }
        start = end + 1;
    }
    return platform::utf16ToUtf8(out);
}

// Hours are not wrapped at 24; 3723004 ms gives "01:02:03,004" with a ',' separator.
std::string timestamp(std::int64_t ms, char fractionSeparator) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%03lld", (long long)(ms / 3600000),
                  (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), fractionSeparator,
                  (long long)(ms % 1000));
    return text;
}

// Only '&', '<' and '>' are replaced; SubRip text is written unescaped.
std::string escapedForWebVtt(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<SubtitleFormat> subtitleFormatForPath(const std::string& path) {
    const std::string extension = lowerExtension(path);
    if (extension == ".srt") {
        return SubtitleFormat::SubRip;
    }
    if (extension == ".vtt") {
        return SubtitleFormat::WebVtt;
    }
    return std::nullopt;
}

std::vector<SubtitleCue> subtitleCues(const std::vector<SubtitleSource>& sources,
                                      const text::FragmentList& fragments) {
    std::vector<SubtitleCue> cues;
    std::uint64_t offset = 0;  // frames of the export before this file
    for (const SubtitleSource& source : sources) {
        const SpeechSpan span = speechSpan(source.waveFile);
        const std::string text = cueText(source.text, fragments);
        if (span.frames && !text.empty()) {
            // From the start of the first sample of speech to the end of the last one.
            SubtitleCue cue;
            // The start rounds down and the end rounds up past the last speech frame; at a rate of
            // 48000, speech in frames 48000..48023 gives 1000 to 1001 ms.
            cue.startMs = std::int64_t((offset + span.frames->first) * 1000 / kExportSampleRate);
            cue.endMs =
                std::int64_t(((offset + span.frames->second + 1) * 1000 + kExportSampleRate - 1) /
                             kExportSampleRate);
            cue.text = text;
            cues.push_back(std::move(cue));
        }
        // The offset advances even for a file without a cue, so later cues stay aligned; an
        // unreadable file adds no blocks.
        offset += span.blocks * kExportBlockFrames;
    }
    return cues;
}

std::string subtitleDocument(const std::vector<SubtitleCue>& cues, SubtitleFormat format) {
    // WebVTT takes a header line and '.' before the milliseconds; SubRip numbers its cues from 1
    // and uses ','.
    std::string out = format == SubtitleFormat::WebVtt ? "WEBVTT\n\n" : "";
    const char separator = format == SubtitleFormat::WebVtt ? '.' : ',';
    for (size_t i = 0; i < cues.size(); ++i) {
        const SubtitleCue& cue = cues[i];
        if (format == SubtitleFormat::SubRip) {
            out += std::to_string(i + 1) + "\n";
        }
        out += timestamp(cue.startMs, separator) + " --> " + timestamp(cue.endMs, separator) + "\n";
        out += (format == SubtitleFormat::WebVtt ? escapedForWebVtt(cue.text) : cue.text) + "\n\n";
    }
    return out;
}

std::vector<SubtitleSource> subtitleSources(const session::EditorSession& session,
                                            ExportScope scope,
                                            const std::vector<std::string>& files) {
    std::vector<SubtitleSource> sources;
    for (const std::string& file : files) {
        SubtitleSource source{file, {}};
        // For the active sentence, every file takes the active row's text. Otherwise a file takes
        // the text of the first row whose wave path matches it; with no match the text stays empty
        // and no cue is made.
        if (scope == ExportScope::ActiveSentence && session.activeIndex() >= 0) {
            source.text = session.row(session.activeIndex()).text;
        } else {
            for (size_t i = 0; i < session.rowCount(); ++i) {
                if (session.row(int(i)).data->waveFilePath == file) {
                    source.text = session.row(int(i)).text;
                    break;
                }
            }
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

ExportResult exportSubtitles(session::EditorSession& session, ExportScope scope,
                             const std::string& outputPath, const text::FragmentList& fragments,
                             platform::Prompter* prompter) {
    // Returns Nothing when the session refuses to start; otherwise `run` holds the session until
    // the function returns.
    if (!session.mayStart("an export")) {
        return ExportResult::Nothing;
    }
    const session::EditorSession::Run run(session);
    const int remembered = session.activeIndex();
    const std::vector<std::string> files = buildExportList(session, scope);
    const std::vector<SubtitleSource> sources = subtitleSources(session, scope, files);
    // After a whole export, the row that was active before is activated again.
    if (scope == ExportScope::AllSentences) {
        session.activateRow(remembered, true);
    }
    // An empty export list writes no file at all.
    if (files.empty()) {
        return ExportResult::Nothing;
    }
    return writeSubtitles(sources, outputPath, fragments, prompter);
}

ExportResult writeSubtitles(const std::vector<SubtitleSource>& sources,
                            const std::string& outputPath, const text::FragmentList& fragments,
                            platform::Prompter* prompter) {
    // An extension other than .srt or .vtt is written as SubRip.
    const SubtitleFormat format =
        subtitleFormatForPath(outputPath).value_or(SubtitleFormat::SubRip);
    // When the atomic write fails, the failure message is shown if a prompter was given, and the
    // result is Failed.
    if (!platform::writeFileAtomically(
            outputPath, subtitleDocument(subtitleCues(sources, fragments), format))) {
        if (prompter) {
            prompter->message(kWriteFailedMessage);
        }
        return ExportResult::Failed;
    }
    return ExportResult::Written;
}

}  // namespace mirelva::document
