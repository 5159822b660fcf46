#pragma once

// The audio export: the synthesized sentences, through the voice effects, the mixer inserts and
// the master volume as in playback, written as one 16-bit mono 44100 Hz file, WAV or MP3
// (through libVtMP3). The save dialog belongs to the user interface (or to the command-line
// tool's arguments); everything after it is here. Before calling, the user interface and the
// command-line tool ask the overwrite question with confirmOverwrite() (document/Document.h),
// which the project save shares. User-interface thread only.
//
// The output is written to a temporary file in the target's folder and renamed over the
// target only when everything was written, so a failed or cancelled export leaves an existing
// file as it was and leaves no partial file behind.

#include "audio/WaveReaderThread.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mirelva::platform {
class Prompter;
class ProgressSink;
}  // namespace mirelva::platform

namespace mirelva::session {
class EditorSession;
}

namespace mirelva::document {

// Main-frame commands of the "合成音をオーディオファイルに書き出し" submenu.
inline constexpr int kCommandExportAllSentences = 1106;
inline constexpr int kCommandExportActiveSentence = 32818;

// The save dialog, as the user interface shows it.
inline constexpr const char* kExportDialogTitle = "オーディオファイルに保存";
inline constexpr const char* kExportDialogFilters[][2] = {
    {"Wave Files (*.wav)", "*.wav"}, {"MP3 Files (*.mp3)", "*.mp3"}, {"All Files (*.*)", "*.*"}};
inline constexpr const char* kExportDefaultExtension = "wav";
// The progress dialog shown while the file is written.
inline constexpr const char* kExportProgressCaption = "処理中";
inline constexpr const char* kExportProgressText = "音声を合成中...";

inline constexpr const char* kWriteFailedMessage = "ファイルの書き込みに失敗しました。";

// The output: 16-bit mono at this rate; MP3 at this bit rate (kbit/s).
inline constexpr int kExportSampleRate = 44100;
inline constexpr int kExportMp3Bitrate = 128;
// Input blocks of 512 stereo frames, as in playback; the progress sink is looked at after
// every fifth block of a file.
inline constexpr int kExportBlockFrames = 512;
inline constexpr int kExportPumpInterval = 5;

enum class ExportScope { AllSentences, ActiveSentence };
enum class AudioFileType { Wav, Mp3 };

enum class ExportResult {
    Written,    // the file is complete at the chosen path
    Cancelled,  // the user cancelled; no output was left and an existing file is untouched
    Failed,     // the user has been told; an existing file is untouched
    Nothing,    // the export list was empty; no file was touched
};

// MP3 when the file name ends in ".mp3" in any case; WAV for everything else, no extension
// included.
AudioFileType audioFileTypeForPath(const std::string& path);

// The export list: the sentence wave files in order. All sentences: the editor is committed,
// rows whose text changed are resynthesized when the user says so, rows without a wave are
// synthesized, and the session is left with no active row. Active sentence: that row, after
// synthesizing it when it has no wave or (asking) when its text changed. Empty when there is
// nothing to export.
std::vector<std::string> buildExportList(session::EditorSession& session, ExportScope scope);

// Where the writing reports.
struct ExportOutput {
    // Told about a file that cannot be written; required.
    platform::Prompter* prompter = nullptr;
    // The progress dialog: pumped and asked for a cancel every fifth block; may be null.
    platform::ProgressSink* progress = nullptr;
    // Receives the length of a written file in frames at kExportSampleRate; may be null.
    std::uint64_t* framesWritten = nullptr;
    // Receives the sentence files a written file holds, in order (its export list); may be null.
    std::vector<std::string>* filesWritten = nullptr;
};

// Writes the wave files of `files` back to back, each padded with silence to whole blocks of
// 512 frames, through `effects` into `outputPath` (of the type its name selects). The first
// `effects.latency()` processed frames are dropped; after the last file, whole blocks of
// processed silence are written until they add up to at least the latency, so what the
// plug-ins still hold comes out. A file that cannot be read contributes nothing. Every effect
// slot is restarted at the end, whatever happened.
ExportResult writeAudioFile(const std::vector<std::string>& files, const std::string& outputPath,
                            const audio::EffectPass& effects, const ExportOutput& output);

// Shows and hides the progress dialog and the wait cursor around the writing; may be empty.
using ExportProgressShow = std::function<void(bool shown)>;

// The command after the save dialog and the overwrite question: builds the export list, writes
// it, and in the all-sentences mode activates the row that was active before (with focus).
ExportResult exportAudio(session::EditorSession& session, ExportScope scope,
                         const std::string& outputPath, const audio::EffectPass& effects,
                         const ExportOutput& output, const ExportProgressShow& showProgress = {});

}  // namespace mirelva::document
