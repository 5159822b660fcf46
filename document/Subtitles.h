#pragma once

// Subtitles for the exported audio: one cue per row, timed where the row's speech lies in the
// file the audio export writes, as SubRip (.srt) or WebVTT (.vtt), UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/AudioExport.h"

namespace mirelva::text {
class FragmentList;
}

namespace mirelva::document {

enum class SubtitleFormat { SubRip, WebVtt };

// SubRip for ".srt", WebVTT for ".vtt" (any case); nothing for other names.
std::optional<SubtitleFormat> subtitleFormatForPath(const std::string& path);

// A sample at or above this level (either channel) counts as speech.
inline constexpr int kSubtitleSpeechLevel = 64;

struct SubtitleCue {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;  // UTF-8, lines joined by '\n', no empty line
};

// A sentence wave file of the export, with the text of its row as typed.
struct SubtitleSource {
    std::string waveFile;
    std::u16string text;
};

// The cues of `sources`, placed as writeAudioFile places their files: each file starts where
// the previous one's whole blocks of 512 frames end, and a cue runs from its file's first to
// its last sample of speech. A file without speech or readable samples, or a row with no text
// to show (inline commands removed), gives no cue but keeps its place.
std::vector<SubtitleCue> subtitleCues(const std::vector<SubtitleSource>& sources,
                                      const text::FragmentList& fragments);

// The file's contents: numbered SubRip cues with "hh:mm:ss,mmm", or a WebVTT file with
// "hh:mm:ss.mmm" and '&', '<' and '>' escaped.
std::string subtitleDocument(const std::vector<SubtitleCue>& cues, SubtitleFormat format);

// The subtitle export after its dialogs: brings the rows up to date as the audio export of
// `scope` does, then writes the file of the type its name selects (through a temporary file,
// so a failure leaves an existing file as it was). Failed has told the user through `prompter`.
ExportResult exportSubtitles(session::EditorSession& session, ExportScope scope,
                             const std::string& outputPath, const text::FragmentList& fragments,
                             platform::Prompter* prompter);

// Writes the cues of `sources` to `outputPath` as its name selects (SubRip unless ".vtt"),
// through a temporary file. Failed has told the user through `prompter`.
ExportResult writeSubtitles(const std::vector<SubtitleSource>& sources,
                            const std::string& outputPath, const text::FragmentList& fragments,
                            platform::Prompter* prompter);

// The sources of the rows whose waves the export list `files` of `scope` holds, in order.
std::vector<SubtitleSource> subtitleSources(const session::EditorSession& session,
                                            ExportScope scope,
                                            const std::vector<std::string>& files);

}  // namespace mirelva::document
